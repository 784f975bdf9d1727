// The start-up banner and the console layout under it.
#ifndef VEKTIC_APP_BANNER_H_
#define VEKTIC_APP_BANNER_H_

#include <cstdint>

// 11 rows of 80 cells, character then attribute, in screen memory order.
extern const uint8_t BannerImage[1760];

// Clears the screen, measures its height, draws the banner in rows 1-11
// with the program name, version and year, and confines later output to the
// window from row 13 to the bottom row (refused on a narrow screen).
void ShowBanner();

#endif  // VEKTIC_APP_BANNER_H_
