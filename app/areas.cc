// The areas file.  One area a line, three fields: the tag, the file folder
// and the listing.  Fields are parted by blanks or tabs; a field that holds
// blanks is written in double quotes, which may stand anywhere in a field
// and are no part of it.  '#' outside quotes starts a comment that runs to
// the end of the line.  Lines end in LF or CR LF; a line with no field is
// passed over.  A line that starts with "--" (after blanks) holds one
// option as the command line writes it, its value quoted as a field is:
// options set once for every run that reads the file.
//
// The file is read whole through the DOS services before the first job,
// and every line is checked then, so that a fault ends the run before
// anything of the inbound is touched.  A folder that does not exist is no
// fault of the file: the sysop may have written the line before making
// the folder, and only that line's area waits for it.  The folder and the listing are
// taken as the command line takes its copy path and listing: DOS names,
// relative ones from the inbound.
#include "app/areas.h"

#include <cstdint>

#include "fileops/fileops.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_name_rules.h"
#include "platform/dos/dos_names.h"

AreaTableRecord AreaTable;

namespace {

constexpr char kQuote = '"';
constexpr char kComment = '#';
constexpr std::string_view kRestTag = "*";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The text of a DOS error that a sysop can act on.
std::string DosErrorText(int error) {
  switch (error) {
    case dos::kFileNotFound:
      return "file not found";
    case dos::kPathNotFound:
      return "path not found";
    case dos::kAccessDenied:
      return "access denied";
    case dos::kInvalidDrive:
      return "invalid drive";
    case dos::kSharingViolation:
      return "sharing violation";
    default:
      return "DOS error " + std::to_string(error);
  }
}

// Reads all of the file `name` into `*text`; 0 or the DOS error.
int ReadWholeFile(const ShortString& name, std::string* text) {
  dos::Handle handle = dos::kNoHandle;
  int error = dos::Open(name, dos::OpenMode(dos::kRead, dos::kDenyWrite), &handle);
  if (error != dos::kOk) return error;
  char buffer[4096];
  uint16_t done = 0;
  do {
    error = dos::Read(handle, buffer, sizeof buffer, &done);
    text->append(buffer, done);
  } while (error == dos::kOk && done > 0);
  int close_error = dos::Close(handle);
  return error != dos::kOk ? error : close_error;
}

// Splits `line` into its fields; false for a quote that is not closed.
bool SplitFields(std::string_view line, std::vector<std::string>* fields) {
  fields->clear();
  size_t at = 0;
  while (true) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at == line.size() || line[at] == kComment) return true;
    std::string field;
    bool quoted = false;
    bool comment = false;
    for (; at < line.size(); ++at) {
      char c = line[at];
      if (c == kQuote) {
        quoted = !quoted;
      } else if (!quoted && IsBlank(c)) {
        break;
      } else if (!quoted && c == kComment) {
        comment = true;
        break;
      } else {
        field += c;
      }
    }
    if (quoted) return false;
    fields->push_back(std::move(field));
    if (comment) return true;
  }
}

// True when the first characters of `line` but blanks are "--": an option
// line.  A tag that starts so is written in quotes.
bool IsOptionLine(std::string_view line) {
  size_t first = 0;
  while (first < line.size() && IsBlank(line[first])) ++first;
  return line.substr(first).starts_with("--");
}

// Why DOS cannot take `path`, or "" when it can: a name that has room for
// its zero byte, holds none, and names drive C if any.
std::string_view PathFault(std::string_view path) {
  if (path.empty()) return "is empty";
  if (path.size() > dos::kLongestDosName) return "is longer than DOS takes (254 characters)";
  if (path.find('\0') != std::string_view::npos) return "holds a zero byte";
  if (dos::HasDrivePrefix(path) && dos::FoldChar(path[0]) != 'C')
    return "names a drive other than C";
  return "";
}

// A folder that names a file: a fault of the file, which ends the run.
constexpr std::string_view kNoFolder = "is no folder";

// What is wrong with the folder `folder`, or "" when it is an existing
// folder.
std::string FolderFault(const ShortString& folder) {
  if (IsDirectory(folder)) return "";
  return FileExists(folder) ? std::string(kNoFolder) : "does not exist";
}

// The folder as a copy destination that can only name a folder: with a
// separator at its end, a folder that went away after the check makes the
// copy fail instead of taking the folder's name for the file's.
ShortString FolderDestination(ShortString folder) {
  bool bare_drive = folder.size() == 2 && dos::HasDrivePrefix(folder.view());
  if (!dos::IsSeparator(folder.back()) && !bare_drive) folder.Append('\\');
  return folder;
}

// Checks one line's fields and adds its route; "" or the fault.
std::string AddRoute(const std::vector<std::string>& fields, int line) {
  if (fields.size() != 3) {
    return std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
           ", not 3 (tag, file folder, listing)";
  }
  for (size_t i = 1; i < 3; ++i) {
    std::string_view fault = PathFault(fields[i]);
    if (!fault.empty())
      return std::string(i == 1 ? "folder " : "listing ") + fields[i] + " " + std::string(fault);
  }
  AreaRoute route;
  // Tags compare regardless of letter case, folded as DOS names are.
  route.tag = dos::FoldCase(TrimBlanks(fields[0]));
  route.line = line;
  bool rest = route.tag == kRestTag;
  const AreaRoute* earlier =
      rest ? (AreaTable.has_rest ? &AreaTable.rest : nullptr) : FindRoute(route.tag);
  if (earlier != nullptr && earlier->tag == route.tag) {
    return "tag " + fields[0] + " given twice (first on line " + std::to_string(earlier->line) +
           ")";
  }
  ShortString folder(fields[1]);
  std::string fault = FolderFault(folder);
  if (fault == kNoFolder) return "folder " + fields[1] + " " + fault;
  if (!fault.empty()) route.missing = "folder " + fields[1] + " " + fault;
  route.folder = FolderDestination(folder);
  route.listing = ShortString(fields[2]);
  size_t folder_end = dos::LastSeparatorEnd(route.listing.view());
  if (folder_end > 0 && route.missing.empty()) {
    ShortString listing_folder(route.listing.view().substr(0, folder_end));
    if (!FolderFault(listing_folder).empty())
      route.missing = "the folder of listing " + fields[2] + " does not exist";
  }
  if (rest) {
    AreaTable.has_rest = true;
    AreaTable.rest = std::move(route);
  } else {
    AreaTable.routes.push_back(std::move(route));
  }
  return "";
}

}  // namespace

std::string_view TrimBlanks(std::string_view area) {
  size_t first = area.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  return area.substr(first, area.find_last_not_of(" \t") - first + 1);
}

const AreaRoute* FindRoute(std::string_view area) {
  std::string tag = dos::FoldCase(TrimBlanks(area));
  for (const AreaRoute& route : AreaTable.routes) {
    if (route.tag == tag) return &route;
  }
  return AreaTable.has_rest ? &AreaTable.rest : nullptr;
}

bool LoadAreasFile(const ShortString& name, bool whole, std::string* fault) {
  AreaTable = AreaTableRecord();
  std::string file_name(name.view());
  if (!whole) {
    *fault = file_name + ": the name is longer than DOS takes";
    return false;
  }
  std::string text;
  int error = ReadWholeFile(name, &text);
  if (error != dos::kOk) {
    *fault = file_name + ": cannot be read (" + DosErrorText(error) + ")";
    return false;
  }
  std::vector<std::string> fields;
  int line = 0;
  for (size_t start = 0; start < text.size();) {
    ++line;
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view content = std::string_view(text).substr(start, end - start);
    start = end + 1;
    std::string line_fault;
    if (!SplitFields(content, &fields)) {
      line_fault = "a quote that is not closed";
    } else if (IsOptionLine(content)) {
      line_fault = OptionLineFault(fields);
      if (line_fault.empty()) AreaTable.options.push_back({fields, line});
    } else if (!fields.empty()) {
      line_fault = AddRoute(fields, line);
    }
    if (!line_fault.empty()) {
      *fault = file_name + ":" + std::to_string(line) + ": " + line_fault;
      return false;
    }
  }
  return true;
}
