// The fixture of the tests that run on an inbound: an inbound, a file area
// and a folder for the listing side by side in a fresh temporary folder, as
// a sysop lays them out, and the TICs and files put in the inbound.
#ifndef VEKTIC_TESTING_INBOUND_FIXTURE_H_
#define VEKTIC_TESTING_INBOUND_FIXTURE_H_

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/child_process.h"
#include "testing/test_support.h"

namespace testing_support {

// One announced file and the TIC that announces it.
struct Announced {
  std::string tic;             // the TIC's name in the inbound
  std::string file;            // the name on the File line and in the inbound
  std::string content;         // the file's bytes
  std::string description;     // the Desc line
  std::string area = "FILES";  // the Area line
  std::string end = "\r\n";    // the TIC's line end
};

// The TIC of `a` as a mailer writes it: Area, Origin, File, Desc and CRC,
// so that the lines the listing does not use come before and after the
// ones it does.
std::string TicText(const Announced& a);
// Writes each file and its TIC to `folder`.
void WriteInbound(const std::string& folder, const std::vector<Announced>& files);
// The console's echo of the entries of `listing`, as the transcript holds
// it: the same lines, ended by LF alone, without the colour code "@X02".
std::string EchoOfListing(const std::string& listing);

// Holds an inbound as another run would, until the object goes or
// Release() is called.
class HeldInbound {
 public:
  explicit HeldInbound(const std::string& folder);
  ~HeldInbound() { Release(); }
  HeldInbound(const HeldInbound&) = delete;
  HeldInbound& operator=(const HeldInbound&) = delete;
  void Release();

 private:
  int fd_;
};

// Holds the listing `path` as a run does (bytes 0 to FFFFFFFEh, exclusive,
// an open-file-description lock), so that a run that reaches it waits,
// until the object goes or Release() is called.
class HeldListing {
 public:
  explicit HeldListing(const std::string& path);
  ~HeldListing() { Release(); }
  HeldListing(const HeldListing&) = delete;
  HeldListing& operator=(const HeldListing&) = delete;
  void Release();

 private:
  int fd_;
};

class InboundTest : public ::testing::Test {
 protected:
  InboundTest();

  // Empties the inbound, the area and the listing folder, as for a first
  // run.
  void LayFreshFolders();

  std::string inbound() const { return root_ / "inbound"; }
  std::string area() const { return root_ / "files"; }
  std::string lists() const { return root_ / "lists"; }
  // The listing of Args(): in lists() unless the fixture moves it.
  const std::string& listing() const { return listing_; }
  std::string In(const std::string& name) const { return inbound() + "/" + name; }
  std::string Area(const std::string& name) const { return area() + "/" + name; }

  // Writes the TIC of `a` to the inbound, without the file.
  void WriteTic(const Announced& a);
  // Writes a TIC that announces `file`, without the file.
  void WriteTic(const std::string& tic, const std::string& file);
  // Writes each file and its TIC to the inbound.
  void Announce(const std::vector<Announced>& files);

  // The arguments of a whole run: every TIC, the area, the listing.
  std::vector<std::string> Args() const { return {"*.TIC", area(), listing()}; }
  // Runs the built vektic in the inbound.
  RunResult Run(const std::vector<std::string>& args) { return RunVektic(inbound(), args); }
  RunResult RunAll() { return Run(Args()); }

  TempFolder root_;
  std::string listing_;
};

}  // namespace testing_support

#endif  // VEKTIC_TESTING_INBOUND_FIXTURE_H_
