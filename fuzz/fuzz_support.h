// What the fuzz targets share: a property check that stops the fuzzer, and
// a private temporary folder that lives as long as the process.
#ifndef VEKTIC_FUZZ_FUZZ_SUPPORT_H_
#define VEKTIC_FUZZ_FUZZ_SUPPORT_H_

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Stops the fuzzer with a message when a property does not hold; libFuzzer
// saves the input that did it.
#define FUZZ_REQUIRE(condition)                                                             \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)

// Creates a fresh folder under $TMPDIR (or /tmp) and returns its absolute
// path; aborts when it cannot.  The folder is removed when the process ends
// normally.
std::string FuzzTempFolder();

// Replaces the file at the host path `path` with `bytes`; aborts on failure.
void FuzzWriteFile(const std::string& path, std::string_view bytes);

// The whole content of the file at `path`; aborts when it cannot be read.
std::string FuzzReadFile(const std::string& path);

#endif  // VEKTIC_FUZZ_FUZZ_SUPPORT_H_
