// The bad folder's log lines, written and read back.
//
// The log is the folder's index: a TIC there is one that a moved line
// names and no later line takes back.  A line is read by its words: the
// stamp's three, the verb, then the names, which hold no blank.  Only the
// area may hold blanks, and anything else; it ends where the names it is
// kept under follow, which are the TIC's own name and its file's, each
// with or without its suffix.
#include "app/bad_log.h"

#include <cstddef>

#include "platform/dos/dos_name_rules.h"

namespace {

constexpr std::string_view kMoved = "moved ";
constexpr std::string_view kReleased = "released ";
constexpr std::string_view kWith = " with ";
constexpr std::string_view kNoFile = "no file";
constexpr std::string_view kArea = " (area ";
constexpr std::string_view kStoredAs = ") as ";

// Takes `word` off the front of `*text`; false, `*text` untouched, when it
// does not start so.
bool Take(std::string_view word, std::string_view* text) {
  if (!text->starts_with(word)) return false;
  text->remove_prefix(word.size());
  return true;
}

// Takes the words up to the next blank off the front of `*text`.
std::string_view TakeName(std::string_view* text) {
  size_t end = text->find(' ');
  std::string_view name = text->substr(0, end);
  text->remove_prefix(end == std::string_view::npos ? text->size() : end);
  return name;
}

// Takes the line's stamp, its date, time and offset, off the front of
// `*text` into `*stamp`: false for a line that has no three words before
// a fourth.
bool TakeStamp(std::string_view* text, std::string_view* stamp) {
  std::string_view line = *text;
  for (int word = 0; word < 3; ++word) {
    size_t blank = text->find(' ');
    if (blank == std::string_view::npos || blank == 0) return false;
    text->remove_prefix(blank + 1);
  }
  *stamp = line.substr(0, line.size() - text->size() - 1);
  return true;
}

// Takes the name `name` as a move stores it off the front of `*text`:
// itself, or itself and a suffix.  False, `*text` untouched, otherwise.
bool TakeStored(std::string_view name, std::string_view* text, std::string* stored) {
  std::string_view rest = *text;
  if (!Take(name, &rest)) return false;
  size_t digits = 0;
  if (rest.starts_with('.')) {
    while (1 + digits < rest.size() && rest[1 + digits] >= '0' && rest[1 + digits] <= '9') ++digits;
  }
  size_t suffix = digits > 0 ? 1 + digits : 0;
  *stored = std::string(name) + std::string(rest.substr(0, suffix));
  rest.remove_prefix(suffix);
  *text = rest;
  return true;
}

// Reads what follows "(area " in a moved line: the area, then the names
// the TIC and its file are kept under.  The first place where those names
// follow, as the entry's own names with or without a suffix, ends the
// area.
bool ReadStoredNames(std::string_view text, BadEntry* entry) {
  for (size_t at = text.find(kStoredAs); at != std::string_view::npos;
       at = text.find(kStoredAs, at + 1)) {
    std::string_view rest = text.substr(at + kStoredAs.size());
    if (!TakeStored(entry->tic, &rest, &entry->stored_tic)) continue;
    if (!entry->file.empty() &&
        !(Take(", ", &rest) && TakeStored(entry->file, &rest, &entry->stored_file)))
      continue;
    if (!rest.starts_with(':')) continue;
    entry->area = std::string(text.substr(0, at));
    rest.remove_prefix(1);
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    entry->reason = std::string(rest);
    return true;
  }
  return false;
}

// Reads a moved line's words after the verb into `*entry`.
bool ReadMoved(std::string_view text, BadEntry* entry) {
  entry->tic = std::string(TakeName(&text));
  if (entry->tic.empty() || !Take(kWith, &text)) return false;
  if (!Take(kNoFile, &text)) entry->file = std::string(TakeName(&text));
  if (!Take(kArea, &text)) return false;
  return ReadStoredNames(text, entry);
}

// Drops the entry stored as `stored_tic` from `index`, if it is there.
void Forget(std::vector<BadEntry>* index, std::string_view stored_tic) {
  for (auto it = index->begin(); it != index->end(); ++it) {
    if (dos::FoldEqual(it->stored_tic, stored_tic)) {
      index->erase(it);
      return;
    }
  }
}

// What a line with its names tells of them: the names, and, where any
// of them differ, the names they take.
std::string NamesText(std::string_view tic, std::string_view file) {
  std::string text(tic);
  text += kWith;
  if (file.empty()) {
    text += kNoFile;
  } else {
    text += file;
  }
  return text;
}

}  // namespace

bool IsLoggableName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') return false;
  }
  return true;
}

std::string SuffixedName(std::string_view name, int n) {
  std::string suffixed(name);
  if (n > 0) suffixed += "." + std::to_string(n);
  return suffixed;
}

std::string MovedLine(const BadEntry& entry, std::string_view reason) {
  std::string line(kMoved);
  line += NamesText(entry.tic, entry.file);
  line += kArea;
  line += entry.area;
  line += kStoredAs;
  line += entry.stored_tic;
  if (!entry.file.empty()) line += ", " + entry.stored_file;
  line += ": ";
  line += reason;
  return line;
}

std::string ReleasedLine(const BadEntry& entry, std::string_view reason) {
  std::string line(kReleased);
  line += NamesText(entry.stored_tic, entry.stored_file);
  if (entry.stored_tic != entry.tic || entry.stored_file != entry.file) {
    line += " as " + entry.tic;
    if (!entry.file.empty()) line += ", " + entry.file;
  }
  if (!reason.empty()) {
    line += ": ";
    line += reason;
  }
  return line;
}

void ReadBadLine(std::string_view line, std::vector<BadEntry>* index) {
  std::string_view stamp;
  if (!TakeStamp(&line, &stamp)) return;
  if (Take(kMoved, &line)) {
    BadEntry entry;
    if (!ReadMoved(line, &entry)) return;
    entry.moved_at = std::string(stamp);
    Forget(index, entry.stored_tic);
    index->push_back(std::move(entry));
  } else if (Take(kReleased, &line)) {
    Forget(index, TakeName(&line));
  }
}

std::vector<BadEntry> ReadBadIndex(std::string_view text) {
  std::vector<BadEntry> index;
  while (!text.empty()) {
    size_t end = text.find('\n');
    ReadBadLine(text.substr(0, end), &index);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return index;
}
