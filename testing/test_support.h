// Helpers shared by the tests: temporary folders on the real file system,
// small disks, whole-file reads and writes, file contents.  Runs of the
// built binary are in child_process.h, the inbound fixture of the
// end-to-end tests in inbound_fixture.h.
#ifndef VEKTIC_TESTING_TEST_SUPPORT_H_
#define VEKTIC_TESTING_TEST_SUPPORT_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "testing/child_process.h"

namespace testing_support {

// A fresh folder under $TMPDIR (or /tmp), removed with all it holds when the
// object goes.  While it lives, the process's working directory may be
// moved into it with Enter(); the old one comes back on destruction.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string operator/(const std::string& name) const;
  // Makes this folder the working directory until destruction.
  void Enter();

 private:
  std::string path_;
  std::string saved_cwd_;
};

// A small tmpfs of `size` (such as "64k") mounted on `folder` for one test,
// where the system lets the test mount one (as root); unmounted when it
// goes.  mounted() says whether the mount took place, why() why not.
class SmallDisk {
 public:
  SmallDisk(const std::string& folder, const std::string& size);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string why_;
};

// This process's soft limit on open files (RLIMIT_NOFILE) set to `limit`
// while the object lives, and the one before given back when it goes;
// set() tells whether the host let it.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(uint64_t limit);
  ~OpenFileLimit();
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;
  bool set() const { return set_; }

 private:
  uint64_t saved_soft_ = 0;
  uint64_t saved_hard_ = 0;
  bool set_ = false;
};
// The lowest descriptor number that no open file of this process holds,
// the one its next open gets; -1 when every one is taken.
int LowestFreeDescriptor();

// Writes `bytes` to `path`, replacing it; fails the test on error.
void WriteFile(const std::string& path, const std::string& bytes);
// The whole content of `path`; "" when it cannot be read.
std::string ReadFile(const std::string& path);
bool PathExists(const std::string& path);
// Bare names in `folder`, sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& folder);
void MakeFolder(const std::string& path);
// Takes the write permission of `path` away; fails the test on error.
void MakeReadOnly(const std::string& path);
// The permission bits of `path`; 0 when it cannot be read.
unsigned HostMode(const std::string& path);
// Sets the modification (and access) time of `path` `seconds` back from
// the clock's present second, ahead of it for a negative count; its
// status-change time becomes the present, which no program can set back.
// Fails the test on error.
void DateBack(const std::string& path, int64_t seconds);

// `size` bytes that differ from block to block of the copy buffer, the
// same for every call.
std::string PatternBytes(size_t size);
// `size` bytes drawn from `random`.
std::string RandomBytes(std::mt19937* random, size_t size);
// The CRC-32 of `bytes` that zip and the TICs' Crc line use, worked out
// bit by bit apart from the program's own.  Cannot fail.
uint32_t Crc32(const std::string& bytes);

// True when files in `folder` take user extended attributes (tmpfs and
// overlay may not).
bool HasUserXattrs(const std::string& folder);
// Sets user.DOSATTRIB of `path` to `value`; fails the test on error.
void SetDosAttrib(const std::string& path, const std::string& value);
// The user.DOSATTRIB value of `path`, or "none".
std::string StoredDosAttrib(const std::string& path);

// The creation time in the values of SambaDosAttrib, in Windows time.
inline constexpr uint64_t kSambaCreationTime = 0x01DCB1DED53E8000;
// The user.DOSATTRIB value Samba 4.17 stores for a file with the attribute
// word `word`: an empty text, then the version 5 record with valid-fields
// word 11h, `word` and kSambaCreationTime.  For hidden, system and archive
// (26h) it is 00 00 05 00 05 00 00 00 11 00 00 00 26 00 00 00 and the time.
std::string SambaDosAttrib(uint32_t word);

// All names a DOS search for `pattern` with `attributes` hands out, in
// order; `*first_error` gets what FindFirst returned.  Fails the test when
// the search does not end with "no more files".
std::vector<std::string> FindAll(const std::string& pattern, uint16_t attributes,
                                 int* first_error = nullptr);

// A host path as DOS names it: "C:" and the path with backslashes.
std::string DosPath(const std::string& host);

// Today as the listing shows it, MM-DD-YY, by the local clock.  Cannot
// fail.
std::string ListingDate();

// True in a build with AddressSanitizer: its binaries run neither under
// valgrind nor, with their leak check, under a trace.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// The path of the built vektic binary.
std::string VekticBinary();
// The source tree's root.
std::string SourceDir();

}  // namespace testing_support

#endif  // VEKTIC_TESTING_TEST_SUPPORT_H_
