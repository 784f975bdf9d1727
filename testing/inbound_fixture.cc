/*
 * Lays out the folders and TICs of an inbound test and holds the locks that make a run meet a busy
 * inbound or listing. WriteInbound and both WriteTic forms build their TICs through TicText, so
 * they share one line layout. Each lock lives as long as its descriptor, which Release closes and
 * sets to -1, so a second call or the destructor does nothing more.
 */
#include "testing/inbound_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace testing_support {

std::string TicText(const Announced& a) {
  const std::string& e = a.end;
  return "Area " + a.area + e + "Origin 2:5020/1" + e + "File " + a.file + e + "Desc " +
         a.description + e + "CRC  12345678" + e;
}

// root_ is declared before listing_, so the folder path exists when lists() is called here.
InboundTest::InboundTest() : listing_(lists() + "/FILES.DIR") { LayFreshFolders(); }

void InboundTest::LayFreshFolders() {
  for (const std::string& folder : {inbound(), area(), lists()}) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (ec) ADD_FAILURE() << "cannot remove " << folder;
    MakeFolder(folder);
  }
}

void InboundTest::WriteTic(const Announced& a) { WriteFile(In(a.tic), TicText(a)); }

void InboundTest::WriteTic(const std::string& tic, const std::string& file) {
  WriteTic(Announced{tic, file, "", "Test file"});
}

void WriteInbound(const std::string& folder, const std::vector<Announced>& files) {
  for (const auto& a : files) {
    WriteFile(folder + "/" + a.file, a.content);
    WriteFile(folder + "/" + a.tic, TicText(a));
  }
}

std::string EchoOfListing(const std::string& listing) {
  std::string echo;
  for (size_t at = 0; at < listing.size(); ++at) {
    // Skipping 3 plus the loop's own step passes all four characters: "@X02AB\r\n" becomes "AB\n".
    if (listing.compare(at, 4, "@X02") == 0)
      at += 3;
    else if (listing[at] != '\r')
      echo += listing[at];
  }
  return echo;
}

HeldInbound::HeldInbound(const std::string& folder)
    : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  // LOCK_NB makes an inbound that is already held fail the test at once instead of hanging it.
  EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0) << folder;
}

void HeldInbound::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

HeldListing::HeldListing(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
  // The braces also zero l_pid, which open-file-description locks require to be 0.
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 0xFFFFFFFF;
  EXPECT_EQ(fcntl(fd_, F_OFD_SETLK, &region), 0) << std::strerror(errno);
}

void HeldListing::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void InboundTest::Announce(const std::vector<Announced>& files) { WriteInbound(inbound(), files); }

}  // namespace testing_support
