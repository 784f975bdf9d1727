// One cell of the PC colour text screen, as the console's model holds it and
// the terminal renderer draws it.
#ifndef VEKTIC_PLATFORM_SCREEN_SCREEN_CELL_H_
#define VEKTIC_PLATFORM_SCREEN_SCREEN_CELL_H_

#include <cstdint>

// A code page 437 character and its attribute byte: foreground colour in
// bits 0-3, background in bits 4-6, blink in bit 7.
struct ScreenCell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
};

#endif  // VEKTIC_PLATFORM_SCREEN_SCREEN_CELL_H_
