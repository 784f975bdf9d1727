#include "testing/whole_run_listing.h"

#include <string>
#include <vector>

namespace testing_support {

namespace {

// The continuation lines and the area line start after this many blanks.
constexpr size_t kIndent = 31;
const std::string kAreaMark = "| @X02_/ AREA: ";

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string RightJustified(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The pieces of a description of 46 characters or more: each the longest
// beginning of at most 45 characters followed by a blank (looked for at
// positions 2 to 46), else its first 45 characters.
std::vector<std::string> Pieces(std::string text) {
  std::vector<std::string> pieces;
  while (text.size() > 45) {
    size_t cut = 45;
    for (size_t i = 45; i >= 1; --i) {
      if (text[i] == ' ') {
        cut = i;
        break;
      }
    }
    pieces.push_back(text.substr(0, cut));
    text = text.substr(cut);
  }
  pieces.push_back(text);
  return pieces;
}

// The first line's beginning, up to the blanks before the date: the name
// in its column of 14, then the size right-justified in 7, a blank between
// them where both fill their columns.
std::string NameAndSize(const std::string& file, const std::string& size_text) {
  std::string text = Padded(file, 14);
  if (file.size() >= 14 && size_text.size() >= 7) text += ' ';
  return text + RightJustified(size_text, 7);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` at `at` holds a date as an entry writes it: MM-DD-YY.
bool IsDateAt(const std::string& text, size_t at) {
  if (at + 8 > text.size()) return false;
  for (size_t i = 0; i < 8; ++i) {
    const char c = text[at + i];
    if (i % 3 == 2 ? c != '-' : !IsDigit(c)) return false;
  }
  return true;
}

// Reads `line` (without its CR LF) as an entry's first line: true with its
// name and size when it is one, exactly as vektic would write it for them.
bool ReadFirstLine(const std::string& line, std::string* file, uint64_t* size) {
  for (size_t at = line.find("  "); at != std::string::npos; at = line.find("  ", at + 1)) {
    if (!IsDateAt(line, at + 2) || line.compare(at + 10, 2, "  ") != 0 || at + 12 >= line.size())
      continue;
    size_t digits = at;
    while (digits > 0 && IsDigit(line[digits - 1])) --digits;
    size_t name_end = digits;
    while (name_end > 0 && line[name_end - 1] == ' ') --name_end;
    if (digits == at || name_end == 0 || at - digits > 19) continue;
    const std::string name = line.substr(0, name_end);
    const std::string size_text = line.substr(digits, at - digits);
    if (NameAndSize(name, size_text) != line.substr(0, at)) continue;
    *file = name;
    *size = std::stoull(size_text);
    return true;
  }
  return false;
}

bool IsIndented(const std::string& line) {
  return line.size() >= kIndent && line.find_first_not_of(' ') == kIndent;
}

bool IsAreaLine(const std::string& line) {
  return IsIndented(line) && line.compare(kIndent, kAreaMark.size(), kAreaMark) == 0 &&
         line.size() >= kIndent + kAreaMark.size() + 15 &&
         line.compare(line.size() - 15, 7, " RCVD: ") == 0 && IsDateAt(line, line.size() - 8);
}

bool IsContinuation(const std::string& line) {
  return IsIndented(line) && line.compare(kIndent, 2, "| ") == 0 && !IsAreaLine(line);
}

// The tag an area line gives, the blanks that pad it to its column gone.
std::string AreaOfLine(const std::string& line) {
  const size_t from = kIndent + kAreaMark.size();
  std::string tag = line.substr(from, line.size() - 15 - from);
  while (!tag.empty() && tag.back() == ' ') tag.pop_back();
  return tag;
}

// The lines of a listing that end in CR LF, each by where it starts and
// its text; what follows the last CR LF is no line.
struct Line {
  size_t begin = 0;
  std::string text;
};
std::vector<Line> LinesOf(const std::string& listing) {
  std::vector<Line> lines;
  size_t at = 0;
  for (size_t end = listing.find("\r\n"); end != std::string::npos;
       end = listing.find("\r\n", at)) {
    lines.push_back({at, listing.substr(at, end - at)});
    at = end + 2;
  }
  return lines;
}

}  // namespace

void EntryLines(const EntryFields& fields, std::string* listing,
                std::vector<std::string>* console) {
  const std::string indent(kIndent, ' ');
  const std::string first =
      NameAndSize(fields.file, std::to_string(fields.size)) + "  " + fields.date + "  ";
  std::vector<std::string> pieces = Pieces(fields.description);
  std::vector<std::string> lines = {first + pieces[0]};
  for (size_t i = 1; i < pieces.size(); ++i) lines.push_back(indent + "| " + pieces[i]);
  for (const std::string& line : lines) {
    *listing += line + "\r\n";
    console->push_back(line);
  }
  const std::string area = Padded(fields.area, 14);
  *listing += indent + kAreaMark + area + " RCVD: " + fields.date + "\r\n";
  console->push_back(indent + "| _/ AREA: " + area + " RCVD: " + fields.date);
}

std::vector<ListedEntry> EntriesOf(const std::string& listing) {
  std::vector<ListedEntry> entries;
  const std::vector<Line> lines = LinesOf(listing);
  for (size_t i = 0; i < lines.size(); ++i) {
    ListedEntry entry;
    if (!ReadFirstLine(lines[i].text, &entry.file, &entry.size)) continue;
    size_t last = i + 1;
    while (last < lines.size() && IsContinuation(lines[last].text)) ++last;
    if (last == lines.size() || !IsAreaLine(lines[last].text)) continue;
    entry.begin = lines[i].begin;
    entry.end = lines[last].begin + lines[last].text.size() + 2;
    entry.area = AreaOfLine(lines[last].text);
    entries.push_back(entry);
    i = last;
  }
  return entries;
}

std::string WithoutEntries(const std::string& listing, const std::vector<ListedEntry>& entries) {
  std::string rest;
  size_t at = 0;
  for (const ListedEntry& entry : entries) {
    rest += listing.substr(at, entry.begin - at);
    at = entry.end;
  }
  return rest + listing.substr(at);
}

std::string CutAtCtrlZ(const std::string& listing) {
  size_t from = listing.size() > 128 ? listing.size() - 128 : 0;
  size_t mark = listing.find('\x1a', from);
  return mark == std::string::npos ? listing : listing.substr(0, mark);
}

}  // namespace testing_support
