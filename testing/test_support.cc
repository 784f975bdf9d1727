/*
 * Gives tests real files, folders, mounts and process limits to work on, plus pure helpers that
 * make bytes, checksums, dates and DOS names. Changes that outlast a call belong to objects:
 * TempFolder, SmallDisk and OpenFileLimit take hold in a constructor or Enter() and undo their
 * change in the destructor, so their scopes set the order of cleanup. Helpers that change files
 * mostly report trouble through ADD_FAILURE, which marks the test failed but lets it run on.
 * Readers give a plain fallback instead, such as "", "none" or 0.
 */
#include "testing/test_support.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gtest/gtest.h"
#include "platform/dos/dos_search.h"

namespace fs = std::filesystem;

namespace testing_support {

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vektic-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkdtemp replaces the X's in place, so it needs a writable buffer that ends in NUL.
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  path_ = buffer.data();
}

TempFolder::~TempFolder() {
  // Leave before the removal below, or the process would stand in a deleted folder.
  if (!saved_cwd_.empty() && chdir(saved_cwd_.c_str()) != 0) {
    ADD_FAILURE() << "cannot return to " << saved_cwd_;
  }
  // Read-only folders inside would stop the removal: give write back first.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator opens a folder only on the next increment, so this chmod comes in time for the
    // descent into it.
    chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(path_, ec);
}

std::string TempFolder::operator/(const std::string& name) const { return path_ + "/" + name; }

void TempFolder::Enter() {
  // Only the first call saves the old folder; a second Enter() must not replace it with this one.
  if (saved_cwd_.empty()) saved_cwd_ = fs::current_path().string();
  if (chdir(path_.c_str()) != 0) ADD_FAILURE() << "cannot enter " << path_;
}

bool HasUserXattrs(const std::string& folder) {
  std::string probe = folder + "/.xattr-probe";
  WriteFile(probe, "");
  bool ok = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  unlink(probe.c_str());
  return ok;
}

void SetDosAttrib(const std::string& path, const std::string& value) {
  if (setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) != 0)
    ADD_FAILURE() << "cannot set user.DOSATTRIB of " << path;
}

std::string StoredDosAttrib(const std::string& path) {
  // A value longer than 256 bytes makes getxattr fail and so reads as "none".
  char value[256];
  ssize_t got = getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
  return got < 0 ? "none" : std::string(value, static_cast<size_t>(got));
}

std::string SambaDosAttrib(uint32_t word) {
  // The length is given because the text starts with NUL, where a plain literal would end.
  std::string value("\0\0\x05\0\x05\0\0\0\x11\0\0\0", 12);
  // Low byte first: 0x0122 becomes 22 01 00 00, at offset 12 of the 24 bytes.
  for (int i = 0; i < 4; ++i) value += static_cast<char>((word >> (8 * i)) & 0xFF);
  for (int i = 0; i < 8; ++i) value += static_cast<char>((kSambaCreationTime >> (8 * i)) & 0xFF);
  return value;
}

SmallDisk::SmallDisk(const std::string& folder, const std::string& size) : folder_(folder) {
  MakeFolder(folder);
  std::string options = "size=" + size;
  mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  if (!mounted_) {
    why_ = std::string("cannot mount a tmpfs of ") + size + " here: " + std::strerror(errno) +
           (errno == EPERM ? " (it needs root)" : "");
  }
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH takes the mount out of the tree even while files on it are open. A disk inside a
  // TempFolder must go before that folder, which cannot remove a mount point.
  if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  // An empty or unopened file only sets the fail bit of `content`; str() still gives "".
  content << in.rdbuf();
  return content.str();
}

bool PathExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link exists too.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list, not a failure.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void MakeFolder(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) ADD_FAILURE() << "cannot make " << path;
}

void MakeReadOnly(const std::string& path) {
  struct stat info;
  // Clears the three write bits alone: 0644 becomes 0444.
  if (stat(path.c_str(), &info) != 0 || chmod(path.c_str(), info.st_mode & ~mode_t{0222}) != 0) {
    ADD_FAILURE() << "cannot make " << path << " read-only";
  }
}

void DateBack(const std::string& path, int64_t seconds) {
  time_t when = time(nullptr) - static_cast<time_t>(seconds);
  struct timespec times[2] = {{when, 0}, {when, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) ADD_FAILURE() << "cannot date " << path;
}

unsigned HostMode(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

std::vector<std::string> FindAll(const std::string& pattern, uint16_t attributes,
                                 int* first_error) {
  std::vector<std::string> found;
  dos::SearchRecord record;
  int error = dos::FindFirst(ShortString(pattern), attributes, &record);
  if (first_error) *first_error = error;
  // A failed FindFirst does not fail the test; the caller judges it by `*first_error`.
  if (error != dos::kOk) return found;
  while (error == dos::kOk) {
    found.push_back(record.name.str());
    error = dos::FindNext(&record);
  }
  EXPECT_EQ(error, dos::kNoMoreFiles);
  return found;
}

std::string PatternBytes(size_t size) {
  std::string bytes(size, '\0');
  // The product alone repeats every 256 bytes; the quotient shifts it by one every 65520. Bytes 0
  // and 256 are 0, byte 65536 is 1.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 65520) & 0xff);
  return bytes;
}

std::string RandomBytes(std::mt19937* random, size_t size) {
  std::string bytes(size, '\0');
  // One draw per byte, so `size` also decides where the generator stands afterwards.
  for (auto& b : bytes) b = static_cast<char>((*random)() & 0xFF);
  return bytes;
}

OpenFileLimit::OpenFileLimit(uint64_t limit) {
  struct rlimit now {};
  if (getrlimit(RLIMIT_NOFILE, &now) != 0) return;
  saved_soft_ = now.rlim_cur;
  saved_hard_ = now.rlim_max;
  // The hard limit stays as read; a `limit` above it makes setrlimit fail and leaves set_ false.
  now.rlim_cur = static_cast<rlim_t>(limit);
  set_ = setrlimit(RLIMIT_NOFILE, &now) == 0;
}

OpenFileLimit::~OpenFileLimit() {
  if (!set_) return;
  struct rlimit saved {};
  saved.rlim_cur = static_cast<rlim_t>(saved_soft_);
  saved.rlim_max = static_cast<rlim_t>(saved_hard_);
  setrlimit(RLIMIT_NOFILE, &saved);
}

int LowestFreeDescriptor() {
  // Duplicating descriptor 0, which must be open, returns the lowest free number.
  int fd = fcntl(0, F_DUPFD, 0);
  if (fd >= 0) close(fd);
  return fd;
}

uint32_t Crc32(const std::string& bytes) {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // Each step shifts out one bit, low bit first: entry 128 reaches 1 after seven shifts, and
      // the eighth makes it 0xEDB88320.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (char b : bytes) crc = table[(crc ^ static_cast<unsigned char>(b)) & 0xFF] ^ (crc >> 8);
  // With no bytes the two inversions cancel, giving 0.
  return crc ^ 0xFFFFFFFFu;
}

std::string DosPath(const std::string& host) {
  std::string text = "C:" + host;
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::string ListingDate() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char text[16];
  strftime(text, sizeof text, "%m-%d-%y", &local);
  return text;
}

std::string VekticBinary() { return VEKTIC_BINARY; }
std::string SourceDir() { return VEKTIC_SOURCE_DIR; }

}  // namespace testing_support
