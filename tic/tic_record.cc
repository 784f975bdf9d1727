// The TIC reader: one announcement file into TicRecord.
//
// A TIC is read as text lines.  A line's first five characters are its key;
// six keys are known, matched byte for byte and case-sensitively, and every
// other line is passed over.  The reader checks nothing: a missing line
// leaves its field at the default.
//
// Beside the record, the reader keeps the Size and Crc lines that a check
// of the file compares with it.  Their keys are matched in any letter case,
// as the mailers and tossers in use write them in different ones ("Crc",
// "CRC"), and are followed by any run of blanks or tabs.
#include "tic/tic_record.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_name_rules.h"
#include "platform/runtime/text_file.h"

TicRecordFields TicRecord;
TicCheckLines TicChecks;
ShortString TicFileName;

namespace {

constexpr size_t kKeyLength = 5;

void SetDefaults() {
  TicRecord.Area = "UNKNOWN";
  TicRecord.Origin = "UNKNOWN";
  TicRecord.From = "UNKNOWN";
  TicRecord.FileName = "UNKNOWN";
  TicRecord.Description = "<Description Unavailable>";
  TicRecord.Crc = "00000000";
  TicRecord.SizeText = "0";
  TicRecord.DateText = "01-01-94";
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
  size_t end = text.find_last_not_of(" \t");
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string_view WithoutLeadingBlanks(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// True when `line` starts with `keyword` in any letter case, followed by a
// blank, a tab or the line's end.  The case is folded as a DOS name's is:
// a-z and A-Z alone, the bytes above 7Fh as they are.
bool StartsWithCheckKey(std::string_view line, std::string_view keyword) {
  if (line.size() < keyword.size()) return false;
  if (!dos::FoldEqual(line.substr(0, keyword.size()), keyword)) return false;
  return line.size() == keyword.size() || line[keyword.size()] == ' ' ||
         line[keyword.size()] == '\t';
}

// The value of a Size or a Crc line: the line after its key, without the
// blanks and tabs around it.
std::string_view CheckValue(std::string_view line, std::string_view keyword) {
  return WithoutTrailingBlanks(WithoutLeadingBlanks(line.substr(keyword.size())));
}

// Keeps the value of a Size or a Crc line in TicChecks.
void StoreCheckLine(std::string_view line) {
  if (StartsWithCheckKey(line, "size")) {
    TicChecks.has_size = true;
    TicChecks.size = CheckValue(line, "size");
  } else if (StartsWithCheckKey(line, "crc")) {
    TicChecks.has_crc = true;
    TicChecks.crc = CheckValue(line, "crc");
  }
}

// The announced name of a File line's value.  No DOS name ends in a blank
// or a tab: those after the name are a mailer's padding, and kept they
// would make the file look absent.
std::string_view AnnouncedName(std::string_view value) { return WithoutTrailingBlanks(value); }

// Stores the value of one line into the field that its key names.  The
// keys differ from each other, so at most one matches.
void StoreLine(std::string_view line) {
  std::string_view key = line.substr(0, kKeyLength);
  std::string_view value = line.size() > kKeyLength ? line.substr(kKeyLength) : "";
  if (key == "Area ") {
    TicRecord.Area = value;
  } else if (key == "Origi") {
    // The key holds five letters of "Origin"; its sixth letter goes too.
    TicRecord.Origin = value.empty() ? value : value.substr(1);
  } else if (key == "From ") {
    TicRecord.From = value;
  } else if (key == "File ") {
    TicRecord.FileName = AnnouncedName(value);
  } else if (key == "Desc ") {
    // The period stands before every description read from a TIC.
    TicRecord.Description = ".";
    TicRecord.Description += value;
  } else if (key == "CRC  ") {
    TicRecord.Crc = value;
  }
}

}  // namespace

void ReadTicFile() {
  // Static: the 4 KB buffer has no business on the stack of every job.
  static TextFile tic;
  TextReset(&tic, TicFileName);
  SetDefaults();
  TicChecks = TicCheckLines();
  ShortString line;
  while (!TextEof(&tic)) {
    TextReadLine(&tic, &line);
    StoreLine(line.view());
    StoreCheckLine(line.view());
  }
  TextClose(&tic);
}

bool ReadAnnouncedName(const ShortString& tic, ShortString* name) {
  dos::Handle handle = dos::kNoHandle;
  if (dos::OpenPlainFile(tic, dos::OpenMode(dos::kRead), &handle) != dos::kOk) return false;
  std::string text;
  char buffer[4096];
  uint16_t done = 0;
  int error = dos::kOk;
  while ((error = dos::Read(handle, buffer, sizeof buffer, &done)) == dos::kOk && done > 0)
    text.append(buffer, done);
  dos::Close(handle);
  if (error != dos::kOk) return false;
  *name = "UNKNOWN";
  // Lines end as the reader ends them: at CR LF, CR or LF.
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t end = rest.find_first_of("\r\n");
    std::string_view line = rest.substr(0, end);
    if (line.substr(0, kKeyLength) == "File ")
      *name = AnnouncedName(line.size() > kKeyLength ? line.substr(kKeyLength) : "");
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + (rest.substr(end, 2) == "\r\n" ? 2 : 1));
  }
  return true;
}

bool IsBareFileName(const ShortString& name) {
  std::string_view text = name.view();
  if (text.empty() || text == "." || text == "..") return false;
  return text.find_first_of("/\\:") == std::string_view::npos;
}
