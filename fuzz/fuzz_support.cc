/*
 * Gives fuzz targets whole-file reads and writes and a scratch folder, whose path is kept in a
 * global so that an exit handler can delete it; a failed open aborts the process.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string temp_folder;

void RemoveTempFolder() {
  std::error_code ignored;
  if (!temp_folder.empty()) std::filesystem::remove_all(temp_folder, ignored);
}

}  // namespace

std::string FuzzTempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vektic-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  // Being absolute, the path still leads the exit handler here after a change of working
  // directory.
  temp_folder = std::filesystem::absolute(pattern).string();
  // abort() runs no exit handlers, so a failed property leaves the folder behind.
  std::atexit(RemoveTempFolder);
  return temp_folder;
}

void FuzzWriteFile(const std::string& path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  FUZZ_REQUIRE(fd >= 0);
  size_t done = 0;
  while (done < bytes.size()) {
    // One write may take fewer bytes than asked.
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    FUZZ_REQUIRE(n > 0);
    done += static_cast<size_t>(n);
  }
  FUZZ_REQUIRE(close(fd) == 0);
}

std::string FuzzReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  FUZZ_REQUIRE(in.good());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
