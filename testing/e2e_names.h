// The names the end-to-end tests share: the harness's helpers by their
// plain names, and the lines of the console that tests in several files
// expect.  Each e2e file holds its tests in namespace e2e, so that these
// are in reach there without a block of using-declarations of its own.
#ifndef VEKTIC_TESTING_E2E_NAMES_H_
#define VEKTIC_TESTING_E2E_NAMES_H_

#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/inbound_fixture.h"
#include "testing/test_support.h"

namespace e2e {

using testing_support::Announced;
using testing_support::Child;
using testing_support::Crc32;
using testing_support::DateBack;
using testing_support::DosPath;
using testing_support::EchoOfListing;
using testing_support::Finish;
using testing_support::HasUserXattrs;
using testing_support::HeldInbound;
using testing_support::HeldListing;
using testing_support::ListFolder;
using testing_support::ListingDate;
using testing_support::MakeFolder;
using testing_support::MakeReadOnly;
using testing_support::Output;
using testing_support::PathExists;
using testing_support::PatternBytes;
using testing_support::RandomBytes;
using testing_support::ReadFile;
using testing_support::ReadTerminalUntil;
using testing_support::ReadUntil;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::RunVektic;
using testing_support::SambaDosAttrib;
using testing_support::SetDosAttrib;
using testing_support::SmallDisk;
using testing_support::SourceDir;
using testing_support::StartProgram;
using testing_support::StartVektic;
using testing_support::StartVekticOnTerminal;
using testing_support::StoredDosAttrib;
using testing_support::TempFolder;
using testing_support::TerminalOutput;
using testing_support::TicText;
using testing_support::VekticBinary;
using testing_support::WriteFile;
using testing_support::WriteInbound;

// A folder's names, as ListFolder gives them.
using Names = std::vector<std::string>;

// The console's line for a copy that failed.
inline const std::string kCopyFailed = "FileCopy Error!\n";
// The console's line of a run that waits for another run's listing.
inline const std::string kListingWait = "Waiting for another run on this listing...\n";
// The console's line of a run that waits for another run in its inbound.
inline const std::string kInboundWait = "Waiting for another run in this inbound...\n";

// The console's line for the orphaned TIC `tic`, as the transcript holds
// it.  Cannot fail.
std::string OrphanLine(const std::string& tic);

// Whether tmux can be started here; the tests of the terminal that drive
// one are skipped without it.  Cannot fail.
bool TmuxInstalled();

}  // namespace e2e

#endif  // VEKTIC_TESTING_E2E_NAMES_H_
