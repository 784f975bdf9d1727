// The digits of numbers written in text: decimal and hexadecimal, in either
// letter case, as the TIC's Size and Crc lines and Samba's attribute text
// write them.
#ifndef VEKTIC_PLATFORM_BASE_DIGITS_H_
#define VEKTIC_PLATFORM_BASE_DIGITS_H_

// The value of the digit `c` in `base` (10 or 16; a-f and A-F alike), or -1
// when `c` is no digit of that base.
int DigitValue(char c, int base);

#endif  // VEKTIC_PLATFORM_BASE_DIGITS_H_
