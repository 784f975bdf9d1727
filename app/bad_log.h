// The log of a bad folder, FOLDER/vektic-bad.log: one line for each TIC
// moved there and for each moved back, and read back, the index of the
// TICs that the folder holds.  The lines, each after the local date and
// time with its offset from UTC, as the run's log stamps its lines:
//
//   2027-01-03 11:50:02 +0000 moved NODE0001.TIC with NODEDIFF.A21 (area NODEDIFF) as NODE0001.TIC,
//   NODEDIFF.A21: failed its check: CRC 8F728C1B, the file's CRC 1C291CA3 2027-01-03 11:50:02 +0000
//   moved NODE0002.TIC with no file (area NODEDIFF) as NODE0002.TIC: orphaned: its file did not
//   come within 24 hours 2027-01-03 11:52:10 +0000 released NODE0001.TIC with NODEDIFF.A21
//   2027-01-03 11:52:10 +0000 released NODE0002.TIC.1 with no file as NODE0002.TIC: its file
//   NODEDIFF.A22 came
//
// A moved line names the TIC and its file as the inbound had them, the
// TIC's area, the names they are kept under in the folder, and why.  A
// released line names them as the folder kept them, then, where those
// differ, the names they went back under, and why where no sysop asked.
// The names hold no blank and no control character (a move refuses any
// other), so that each line reads back whole; the area, which may hold
// anything, ends where the stored names first follow it.  Nothing of a
// TIC but its name, its file's name and its area is ever written, and no
// line of it but its area: never a password.
#ifndef VEKTIC_APP_BAD_LOG_H_
#define VEKTIC_APP_BAD_LOG_H_

#include <string>
#include <string_view>
#include <vector>

// A TIC in the bad folder, with its file where it came with one.
struct BadEntry {
  std::string tic;          // the TIC's name in the inbound
  std::string file;         // its file's name in the inbound; "" for none
  std::string area;         // the TIC's area, without blanks around it
  std::string stored_tic;   // the TIC's name in the bad folder
  std::string stored_file;  // the file's name there; "" for none
  // As the moved line that the index read gives them: its stamp, when
  // the TIC went there ("2027-01-03 11:50:02 +0000"), and why.  A line
  // written takes neither from here.
  std::string moved_at = {};
  std::string reason = {};
};

// The name of the log in the bad folder.
inline constexpr std::string_view kBadLogName = "vektic-bad.log";

// True when `name` can stand in a line of the log: not empty, and no
// blank and no control character in it.  Cannot fail.
bool IsLoggableName(std::string_view name);

// `name` with the suffix that a taken name gets: `n` 0 is the name itself,
// 1 and up give "NODEDIFF.A21.1", "NODEDIFF.A21.2" and so on, so that the
// name stays whole in front.  Cannot fail.
std::string SuffixedName(std::string_view name, int n);

// The text of the moved line of `entry`, after its stamp.  Cannot fail.
std::string MovedLine(const BadEntry& entry, std::string_view reason);
// The text of the released line of `entry`, after its stamp; `reason`
// empty for a release that a sysop asked for.  Cannot fail.
std::string ReleasedLine(const BadEntry& entry, std::string_view reason);

// The TICs that the log's `text` tells the folder holds, in the order
// they were moved there: every moved line, less each one whose stored TIC
// a later released line names, or a later moved line stores again (letter
// case aside, as DOS compares names).  Lines of any other form are passed
// over.  Cannot fail.
std::vector<BadEntry> ReadBadIndex(std::string_view text);
// What ReadBadIndex does for one line of the log, without its line end:
// `*index` as the lines before it left it, brought up to this one.
// Cannot fail.
void ReadBadLine(std::string_view line, std::vector<BadEntry>* index);

#endif  // VEKTIC_APP_BAD_LOG_H_
