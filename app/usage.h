// What the program tells of itself: the usage screen on the console, and
// the help and version texts on standard output.
#ifndef VEKTIC_APP_USAGE_H_
#define VEKTIC_APP_USAGE_H_

// Writes the usage screen, six lines of 74 characters, through the console
// in the window under the banner.  Cannot fail; a console that cannot be
// written drops it.
void ShowUsage();

// Writes the usage screen's text and then one line for each option to
// standard output, as UTF-8 lines ending in LF, with no console.  Cannot
// fail; what standard output does not take is dropped.
void PrintHelp();

// Writes the program's name and version and a line end to standard output.
// Cannot fail; what standard output does not take is dropped.
void PrintVersion();

#endif  // VEKTIC_APP_USAGE_H_
