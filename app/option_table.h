// The options of the command line, each defined once: its name, the name
// of its value and its one line of help.  The parser takes the names and
// the values from here, --help prints the lines made from here, and a test
// holds the README's option table and the man page's OPTIONS to this
// table, so that an option is added, renamed or dropped here and nowhere
// else.
#ifndef VEKTIC_APP_OPTION_TABLE_H_
#define VEKTIC_APP_OPTION_TABLE_H_

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

// What an option does to the parse; each kind is the one of one option.
enum class OptionKind {
  kAreas,         // routes every TIC by its area, from the areas file
  kVerify,        // checks each file against its TIC's Size and Crc
  kOrphanAge,     // keeps a TIC without its file for so many hours
  kBad,           // moves a TIC that no later run can take to a folder
  kRelease,       // ends the options: the names to move back from there
  kReport,        // looks at what waits for the sysop, and prints it
  kVersion,       // ends the parse: print the version
  kHelp,          // ends the parse: print the help
  kEndOfOptions,  // "--": the next word is the pattern
};

// One option.  `value` is empty for an option that takes no value; the
// value is then no word of the command line.  An option of the areas file
// may stand on a line of that file too, as the command line gives it, to
// be set once for every run that reads the file.
struct OptionRecord {
  std::string_view name;
  std::string_view value;
  std::string_view help;
  OptionKind kind;
  bool in_areas_file = false;
};

// Every option, in the order --help and the documents give them.
// clang-format off
inline constexpr OptionRecord kOptionTable[] = {
    {"--areas", "FILE", "each TIC to the folder and listing of its Area in FILE",
     OptionKind::kAreas},
    {"--verify", "", "take a file only when it matches its TIC's Size and Crc",
     OptionKind::kVerify, true},
    {"--orphan-age", "HOURS", "keep a TIC without its file until the TIC is HOURS old",
     OptionKind::kOrphanAge, true},
    {"--bad", "FOLDER", "move a TIC that no later run can take, and its file, to FOLDER",
     OptionKind::kBad, true},
    {"--release", "NAME...", "move the TICs NAME (* for all) and their files out of the bad folder",
     OptionKind::kRelease},
    {"--report", "", "print what waits for the sysop, changing nothing, and end",
     OptionKind::kReport},
    {"--version", "", "print the name and version, and end", OptionKind::kVersion},
    {"--help", "", "print this text, and end", OptionKind::kHelp},
    {"--", "", "end of the options: the next word is <TICfile>", OptionKind::kEndOfOptions},
};
// clang-format on

// The number of rows of kOptionTable, for a record kept for each option.
inline constexpr size_t kOptionCount = std::size(kOptionTable);

// The row of kOptionTable whose name is `word` exactly; nullptr when no
// option has that name.
const OptionRecord* FindOption(std::string_view word);

// The option as the command line gives it: its name, and a blank and the
// name of its value when it takes one ("--areas FILE").  Cannot fail.
std::string OptionForm(const OptionRecord& option);

#endif  // VEKTIC_APP_OPTION_TABLE_H_
