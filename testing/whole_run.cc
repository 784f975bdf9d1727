#include "testing/whole_run.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <random>
#include <set>

#include "gtest/gtest.h"
#include "platform/screen/terminal.h"
#include "testing/test_support.h"

namespace testing_support {

namespace {

// --- Attributes ------------------------------------------------------------

// Whether a stored value is Samba's binary record: an empty text, then the
// record.
bool IsRecord(const std::string& value) { return value.size() >= 16 && value[0] == '\0'; }

// The attribute word of a stored value: the text 0x<hex>, or the word of
// Samba's record; 0 for none.
uint32_t AttributeWord(const std::optional<std::string>& value) {
  if (!value) return 0;
  const std::string& v = *value;
  if (IsRecord(v)) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
      word |= static_cast<uint32_t>(static_cast<unsigned char>(v[12 + i])) << (8 * i);
    return word;
  }
  if (v.size() < 2 || v[0] != '0' || (v[1] != 'x' && v[1] != 'X')) return 0;
  return static_cast<uint32_t>(std::strtoul(v.c_str() + 2, nullptr, 16));
}

// A stored value as a copy must carry it: Samba's record byte for byte,
// else the word alone, whatever text form holds it.
std::string AttributeForm(const std::optional<std::string>& value) {
  if (value && IsRecord(*value)) return "record " + *value;
  char text[32];
  std::snprintf(text, sizeof text, "word %X", AttributeWord(value));
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

// What the bytes look like in a message: printable, the rest in hex.
std::string Printable(const std::string& bytes, size_t limit = 60) {
  std::string text;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  if (bytes.size() > limit) text += "...(" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

const char* KindName(Entry::Kind kind) {
  switch (kind) {
    case Entry::kFile:
      return "file";
    case Entry::kFolder:
      return "folder";
    case Entry::kLink:
      return "link";
    case Entry::kFifo:
      return "FIFO";
    case Entry::kOther:
      return "other";
  }
  return "?";
}

std::string DescribeEntry(const std::optional<Entry>& entry) {
  if (!entry) return "nothing";
  const Entry& e = *entry;
  std::string text = KindName(e.kind);
  if (e.kind == Entry::kFile) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", e.mode);
    text += " of " + std::to_string(e.bytes.size()) + " bytes \"" + Printable(e.bytes, 40) +
            "\", mode " + mode + ", mtime " + std::to_string(e.mtime_ns) + ", attributes " +
            Printable(AttributeForm(e.dosattrib), 40);
  } else if (e.kind == Entry::kLink) {
    text += " to " + e.target;
  }
  return text;
}

}  // namespace

bool Entry::operator==(const Entry& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case kFile:
      return bytes == o.bytes && mode == o.mode && mtime_ns == o.mtime_ns &&
             AttributeForm(dosattrib) == AttributeForm(o.dosattrib);
    case kLink:
      return target == o.target;
    default:
      return mode == o.mode;
  }
}

// --- Snapshots ---------------------------------------------------------------

namespace {

Entry EntryAt(const std::string& path, const struct stat& info) {
  Entry e;
  e.mode = info.st_mode & 07777;
  e.mtime_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  e.inode = info.st_ino;
  if (S_ISREG(info.st_mode)) {
    e.kind = Entry::kFile;
    e.bytes = ReadFile(path);
    char value[512];
    ssize_t got = lgetxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
    if (got >= 0) e.dosattrib = std::string(value, static_cast<size_t>(got));
  } else if (S_ISDIR(info.st_mode)) {
    e.kind = Entry::kFolder;
  } else if (S_ISLNK(info.st_mode)) {
    e.kind = Entry::kLink;
    char target[4096];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n > 0) e.target.assign(target, static_cast<size_t>(n));
    struct stat through;
    if (stat(path.c_str(), &through) == 0 && S_ISREG(through.st_mode))
      e.inode = through.st_ino;
    else
      e.inode = 0;
  } else if (S_ISFIFO(info.st_mode)) {
    e.kind = Entry::kFifo;
  } else {
    e.kind = Entry::kOther;
  }
  return e;
}

void SnapshotInto(const std::string& folder, const std::string& prefix, bool recursive,
                  FolderState* state) {
  for (const std::string& name : ListFolder(folder)) {
    std::string path = folder + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    (*state)[prefix + name] = EntryAt(path, info);
    if (recursive && S_ISDIR(info.st_mode)) SnapshotInto(path, prefix + name + "/", true, state);
  }
}

}  // namespace

FolderState Snapshot(const std::string& folder, bool recursive) {
  FolderState state;
  SnapshotInto(folder, "", recursive, &state);
  return state;
}

bool IsCopyTemporary(const std::string& name) {
  return name.size() == 20 && name.starts_with(".vektic-") && name.ends_with(".tmp");
}

// --- Scenarios -------------------------------------------------------------

namespace {

const char kListingName[] = "FILES.DIR";

// The draws of one scenario.
struct Draw {
  std::mt19937 random;
  explicit Draw(uint32_t seed) : random(seed) {}
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(random() % n); }
  bool Chance(int percent) { return Below(100) < static_cast<uint32_t>(percent); }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(static_cast<uint32_t>(items.size()))];
  }
  std::string Letters(size_t n, const std::string& alphabet) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += alphabet[Below(static_cast<uint32_t>(alphabet.size()))];
    return text;
  }
};

// `name` with the case of each letter drawn anew.
std::string AnotherCase(Draw* d, const std::string& name) {
  std::string text = name;
  for (char& c : text) {
    if (std::isalpha(static_cast<unsigned char>(c)) && d->Chance(50)) {
      c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c)
                                                                        : std::tolower(c));
    }
  }
  return text;
}

// A name for an announced file: 8.3 in upper or lower case, a long name,
// now and then a very long one.  `used` keeps names apart ignoring case,
// unless a case twin is wanted.
std::string FileName(Draw* d, std::set<std::string>* used, std::vector<std::string>* drawn,
                     const ScenarioOptions& options) {
  static const std::vector<std::string> extensions = {".ZIP", ".ARJ", ".LZH", ".RAR",
                                                      ".TXT", ".7Z",  ".A01", ""};
  if (!drawn->empty() && d->Chance(5)) {
    // A case twin of a name already drawn.
    std::string twin = AnotherCase(d, d->Pick(*drawn));
    if (std::find(drawn->begin(), drawn->end(), twin) == drawn->end()) {
      drawn->push_back(twin);
      return twin;
    }
  }
  for (;;) {
    std::string name;
    switch (d->Below(11)) {
      case 0:
      case 1:
      case 2:
      case 3:
        name = d->Letters(1 + d->Below(8), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") +
               d->Pick(extensions);
        break;
      case 4:
      case 5:
        name = d->Letters(1 + d->Below(8), "abcdefghijklmnopqrstuvwxyz0123456789") + ".zip";
        break;
      case 6:
      case 7:
        name = "nodelist-2026-" + std::to_string(100 + d->Below(900)) +
               d->Letters(d->Below(6), "abc-.") + ".zip";
        break;
      case 8:
        name = d->Letters(9 + d->Below(40), "AbCdEfGhIjKlMnOp0123456789-_.") + ".ZIP";
        break;
      case 9:
        switch (d->Below(4)) {
          case 0:
            // 13 to 15 characters: the edge of the name column.
            name = d->Letters(9 + d->Below(3), "ABCDEFGH") + ".ZIP";
            break;
          case 1:
            // Blanks and high bytes inside.
            name = "my file " + d->Letters(1 + d->Below(4), "abc\x82\x94\xe1") + ".zip";
            break;
          default:
            // A target of just 254 or 255 characters, the folder joined with
            // the name.
            if (options.area_path == 0 || options.area_path > 200) continue;
            name = d->Letters(254 - options.area_path - 1 - 4 + d->Below(2), "abcdefgh") + ".ZIP";
            break;
        }
        break;
      default:
        // Very long names: below 200 characters, or so long that a target
        // path in the area passes 255 characters by far.
        name = d->Letters(d->Chance(70) ? 100 + d->Below(90) : 236 + d->Below(12),
                          "abcdefghijklmnopqrstuvwxyz0123456789") +
               ".zip";
        break;
    }
    if (name.starts_with(".") || name.ends_with(".") || name.find("..") != std::string::npos)
      continue;
    if (Upper(name).ends_with(".DIR") || Upper(name).ends_with(".TIC")) continue;
    if (!used->insert(Upper(name)).second) continue;
    drawn->push_back(name);
    return name;
  }
}

std::string Description(Draw* d) {
  static const std::vector<std::string> words = {
      "nodelist", "for",     "zone", "two",    "with",    "all",     "changes",
      "since",    "the",     "last", "issue,", "a",       "list",    "of",
      "new",      "systems", "and",  "phone",  "numbers", "PCBoard", "utilities",
      "sysop",    "(C)",     "1995", "v2.1",   "-",       "door",    "games"};
  std::string text;
  switch (d->Below(9)) {
    case 0:
      return "";
    case 8: {
      // 44 to 47 characters, the edges of the first cut, with or without a
      // blank at the edge.
      text = d->Letters(44 + d->Below(4), "abcdefgh  ");
      if (d->Chance(40)) text[text.size() - 1 - d->Below(3)] = ' ';
      return text;
    }
    case 1:
      return d->Letters(46 + d->Below(80), "abcdefghij/:.?=&0123456789");  // no blank
    case 2: {
      for (int i = 0; i < 40 + static_cast<int>(d->Below(40)); ++i) text += d->Pick(words) + " ";
      return text.substr(0, std::min<size_t>(text.size(), 260));
    }
    case 3: {
      // High bytes and tabs among the words.
      for (int i = 0; i < 3 + static_cast<int>(d->Below(12)); ++i) {
        text += d->Pick(words);
        text += d->Chance(30) ? std::string(1, static_cast<char>(0x80 + d->Below(0x7F))) : "";
        text += d->Chance(15) ? "\t" : " ";
      }
      return text;
    }
    default: {
      for (int i = 0; i < 1 + static_cast<int>(d->Below(14)); ++i) {
        if (i > 0) text += d->Chance(10) ? "  " : " ";
        text += d->Pick(words);
      }
      if (d->Chance(15)) text += "   ";
      return text;
    }
  }
}

std::string AreaTag(Draw* d) {
  static const std::vector<std::string> tags = {
      "NODEDIFF", "PCBUTIL", "FILES", "", "X", "A_VERY_LONG_AREA_TAG", "nodelist", "AREA 51"};
  return d->Pick(tags);
}

// The text of a TIC that announces `file_value` (nullopt: no File line),
// with line ends, key orders and cases, long lines and Ctrl-Z drawn.
std::string TicText(Draw* d, const std::optional<std::string>& file_value) {
  std::vector<std::string> lines;
  if (d->Chance(85)) lines.push_back("Area " + AreaTag(d));
  lines.push_back("Origin 2:5020/" + std::to_string(d->Below(9999)));
  lines.push_back("From 2:5020/" + std::to_string(d->Below(9999)));
  if (file_value) lines.push_back("File " + *file_value);
  if (d->Chance(90)) lines.push_back("Desc " + Description(d));
  lines.push_back("CRC  " + d->Letters(8, "0123456789ABCDEF"));
  if (d->Chance(30))
    lines.push_back("Path 2:5020/1 " + std::to_string(d->random()) + " Thu Dec 24");
  if (d->Chance(20))
    lines.push_back("Seenby 2:5020/" + d->Letters(300 + d->Below(200), "0123456789 "));
  if (d->Chance(10)) lines.push_back("LDesc " + Description(d));
  if (d->Chance(10)) lines.push_back("");
  // Keys the reader must pass over: other cases, a blank in front.
  if (d->Chance(15)) lines.push_back("FILE " + d->Letters(6, "ABCDEF") + ".ZIP");
  if (d->Chance(10)) lines.push_back("desc lower-case key");
  if (d->Chance(10)) lines.push_back(" Area LEADING");
  // A second line of a key: the last one counts.
  if (d->Chance(10)) lines.push_back("Desc second description line");
  if (d->Chance(5)) lines.push_back("Area SECOND");
  if (d->Chance(5)) lines.push_back("Desc " + d->Letters(300, "word "));  // past 255
  if (d->Chance(50)) {
    std::shuffle(lines.begin(), lines.end(), d->random);
  } else if (d->Chance(30)) {
    std::reverse(lines.begin(), lines.end());
  }
  static const std::vector<std::string> ends = {"\r\n", "\r\n", "\n", "\r"};
  std::string end = d->Pick(ends);
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += d->Chance(3) ? d->Pick(ends) : end;  // now and then a line end of another kind
  }
  if (d->Chance(8)) text.pop_back();  // the last line without its end
  if (d->Chance(10)) text += "\x1a";
  if (d->Chance(5)) text.insert(d->Below(static_cast<uint32_t>(text.size())), "\x1a");
  if (d->Chance(3)) text += "\x1a" + std::string("File AFTER.ZIP\r\n");
  return text;
}

int64_t PastTime(Draw* d) {
  // Some time in the past 30 years, with nanoseconds.
  return (int64_t{788918400} + d->Below(900000000)) * 1000000000 + d->Below(1000000000);
}

std::string Content(Draw* d) {
  uint32_t size;
  uint32_t kind = d->Below(100);
  if (kind < 5)
    size = 0;
  else if (kind < 55)
    size = d->Below(200);
  else if (kind < 90)
    size = d->Below(20000);
  else if (kind < 97)
    size = 20000 + d->Below(300000);
  else if (kind < 98)
    size = 1000000 + d->Below(2);
  else
    size = 1000000 + d->Below(2500000);
  return RandomBytes(&d->random, size);
}

// The attributes of a plain file drawn for the file systems that keep them.
std::optional<std::string> Attributes(Draw* d, bool xattrs) {
  if (!xattrs || d->Chance(60)) return std::nullopt;
  switch (d->Below(5)) {
    case 0:
      return std::string("0x20");
    case 1:
      return std::string("0x22");  // hidden: still a file that a TIC may name
    case 2:
      return std::string("0x24");
    case 3:
      return SambaDosAttrib(0x26);
    default:
      return std::string("0x0");
  }
}

std::string Line(const Put& put) {
  static const char* where[] = {"inbound/", "files/", "lists/", "outside/", ""};
  std::string text = std::string(where[put.where]) + Printable(put.name, 50) + ": ";
  text += KindName(put.kind);
  if (put.kind == Entry::kFile) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", put.mode);
    text += " " + std::to_string(put.bytes.size()) + " bytes, mode " + mode;
    if (put.dosattrib) text += ", DOSATTRIB " + Printable(*put.dosattrib, 12);
  }
  if (put.kind == Entry::kLink) text += " -> " + put.target;
  if (!put.hard_link.empty()) text += " = " + put.hard_link;
  if (!put.note.empty()) text += " (" + put.note + ")";
  return text;
}

// `value` as eight hexadecimal digits, in upper or lower case.
std::string Hex(uint32_t value, bool upper = true) {
  char text[16];
  std::snprintf(text, sizeof text, upper ? "%08X" : "%08x", value);
  return text;
}

// The put of `name` under `where`; nullptr when the scenario makes none.
Put* FindPut(Scenario* sc, Put::Where where, const std::string& name) {
  for (Put& p : sc->puts) {
    if (p.where == where && p.name == name) return &p;
  }
  return nullptr;
}

// The start of the TIC line with the key "CRC  " that TicText writes, or
// npos.
size_t CrcLineStart(const std::string& text) {
  for (size_t at = text.find("CRC  "); at != std::string::npos; at = text.find("CRC  ", at + 1)) {
    if (at == 0 || text[at - 1] == '\r' || text[at - 1] == '\n') return at;
  }
  return std::string::npos;
}

// A Size and a Crc line for a file of `bytes` in the forms the mailers
// write, right or wrong; nullopt for a line left out.  A file still being
// written is the beginning of what its TIC announces: `bytes` is cut.
void DrawCheckLines(Draw* m, std::string* bytes, std::optional<std::string>* size_line,
                    std::optional<std::string>* crc_line) {
  const std::string whole = *bytes;
  const uint32_t crc = Crc32(whole);
  static const std::vector<std::string> seps = {" ", " ", "  ", "\t", " \t"};
  static const std::vector<std::string> ends = {"", "", "", " ", "\t", "  "};
  std::string size_value = std::to_string(whole.size());
  uint32_t form = m->Below(100);
  if (form < 8) {
    size_line->reset();
  } else {
    if (form < 16 && !whole.empty()) {
      bytes->resize(m->Below(static_cast<uint32_t>(whole.size())));  // still arriving
    } else if (form < 22) {
      size_value = std::to_string(whole.size() + 1 + m->Below(3) * 1000);
    } else if (form < 25 && !whole.empty()) {
      size_value = std::to_string(whole.size() - 1);
    } else if (form < 30) {
      size_value =
          m->Pick(std::vector<std::string>{"12a3", "", "-1", "0x10", "1 2", "+5", "15OO", "1.0"});
    } else if (form < 32) {
      size_value = "99999999999999999999999";
    } else if (form < 36) {
      size_value = "000" + size_value;
    }
    *size_line = m->Pick(std::vector<std::string>{"Size", "SIZE", "size", "sIzE"}) + m->Pick(seps) +
                 size_value + m->Pick(ends);
  }
  std::string crc_value = Hex(crc, m->Chance(70));
  form = m->Below(100);
  if (form < 8) {
    crc_line->reset();
    return;
  }
  if (form < 18) {
    crc_value = Hex(crc ^ (1u << m->Below(32)));
  } else if (form < 24) {
    crc_value = m->Pick(std::vector<std::string>{"8F72-8C1B", "", "XYZ", "0x1234", "12 34"});
  } else if (form < 26) {
    crc_value = "1" + Hex(crc) + "00";
  } else if (form < 30) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", crc);  // without leading zeros
    crc_value = std::string("00") + text;
  }
  *crc_line = m->Pick(std::vector<std::string>{"Crc", "CRC", "crc", "cRc"}) + m->Pick(seps) +
              crc_value + m->Pick(ends);
}

// Gives each TIC of the inbound a Size and a Crc line for --verify, in
// place of the CRC line it was drawn with.
void DrawChecks(Draw* m, Scenario* sc,
                const std::vector<std::pair<std::string, std::string>>& announcements) {
  for (const auto& [tic_name, file_name] : announcements) {
    Put* tic = FindPut(sc, Put::kInbound, tic_name);
    if (tic == nullptr) continue;
    const size_t at = CrcLineStart(tic->bytes);
    if (at == std::string::npos) continue;
    Put* file = file_name.empty() ? nullptr : FindPut(sc, Put::kInbound, file_name);
    std::string bytes = file != nullptr ? file->bytes : RandomBytes(&m->random, m->Below(100));
    std::optional<std::string> size_line, crc_line;
    DrawCheckLines(m, &bytes, &size_line, &crc_line);
    if (file != nullptr && bytes.size() != file->bytes.size()) {
      file->bytes = bytes;
      file->note += ", still arriving";
    }
    size_t end = tic->bytes.find_first_of("\r\n", at);
    if (end == std::string::npos) end = tic->bytes.size();
    const std::string eol = end == tic->bytes.size()                  ? "\r\n"
                            : tic->bytes.compare(end, 2, "\r\n") == 0 ? "\r\n"
                                                                      : tic->bytes.substr(end, 1);
    std::string lines = size_line ? *size_line + eol : "";
    // A TIC without a Crc line keeps its line under a key no reader takes.
    lines += crc_line ? *crc_line : "Crc32" + tic->bytes.substr(at + 5, end - at - 5);
    tic->bytes.replace(at, end - at, lines);
    tic->note += ", checked";
  }
}

// Dates the TICs of the inbound for --orphan-age `hours`: long ago, now,
// ahead of the clock, younger than the age or older, each well away from
// the age, so that the run's own length cannot tip one over.
void DrawTicAges(Draw* m, Scenario* sc, double hours) {
  const int64_t age_ns = static_cast<int64_t>(hours * 3600) * 1000000000;
  const int64_t minute_ns = int64_t{60} * 1000000000;
  for (Put& p : sc->puts) {
    if (p.where != Put::kInbound || p.kind != Entry::kFile || !MatchesTicPattern(p.name)) continue;
    uint32_t age = m->Below(100);
    if (age < 25) continue;  // as drawn: years ago
    p.mtime_from_now = true;
    if (age < 50) {
      p.mtime_ns = 0;
      p.note += ", made now";
    } else if (age < 60) {
      p.mtime_ns = (1 + m->Below(1000)) * (24 * 60 * minute_ns);
      p.note += ", dated ahead";
    } else if (age < 78) {
      p.mtime_ns = -(age_ns / 20 + static_cast<int64_t>(m->Below(60)) * (age_ns / 100));
      p.note += ", younger than the age";
    } else {
      p.mtime_ns = -(age_ns + 10 * minute_ns + static_cast<int64_t>(m->Below(12000)) * minute_ns);
      p.note += ", older than the age";
    }
  }
}

// A field of an areas file: in double quotes where it holds a blank or a
// "#", now and then where it need not, or with only its blanks quoted
// where it holds no "#", which would start a comment outside the quotes.
std::string AreasField(Draw* m, const std::string& text) {
  const bool blank = text.empty() || text.find_first_of(" \t") != std::string::npos;
  const bool hash = text.find('#') != std::string::npos;
  if (blank && !hash && m->Chance(40) && !text.empty()) {
    std::string field;
    for (char c : text)
      field += c == ' ' || c == '\t' ? "\"" + std::string(1, c) + "\"" : std::string(1, c);
    return field;
  }
  if (blank || hash || m->Chance(10)) return "\"" + text + "\"";
  return text;
}

// An areas file for the TICs' areas: some tags named (in any letter case),
// a "*" line or none, folders and listings shared, quoted fields,
// comments, blank lines, CR LF or LF.
void DrawAreas(Draw* m, Scenario* sc, std::set<std::pair<int, std::string>>* taken) {
  auto put = [sc, taken](Put p) {
    if (taken->insert({p.where, p.name}).second) sc->puts.push_back(std::move(p));
  };
  auto folder = [&put](const std::string& name) {
    Put p;
    p.where = Put::kRoot;
    p.name = name;
    p.kind = Entry::kFolder;
    p.mode = 0755;
    p.note = "file folder";
    put(p);
  };
  sc->folders = {"files"};
  if (m->Chance(60)) sc->folders.push_back("files2");
  if (m->Chance(40)) sc->folders.push_back("My Files");
  for (size_t i = 1; i < sc->folders.size(); ++i) folder(sc->folders[i]);
  // The plain draw's listing is one of them, with its kinds; a listing
  // folder that is not there is a fault of the areas file, not drawn here.
  sc->listing_folder_missing = false;
  sc->listings = {std::string(sc->listing_in_area ? "files/" : "lists/") + kListingName};
  auto listing = [&](const std::string& name) {
    sc->listings.push_back(name);
    if (m->Chance(50)) {
      Put p;
      p.where = Put::kRoot;
      p.name = name;
      for (uint32_t i = 0, n = 1 + m->Below(3); i < n; ++i)
        p.bytes += "PRE" + std::to_string(i) + ".ZIP         99  02-02-96  .Before\r\n";
      if (m->Chance(20)) p.bytes += "\x1a";
      p.note = "listing";
      put(p);
    }
  };
  if (m->Chance(60)) listing("lists/OTHER.DIR");
  if (sc->folders.back() == "My Files" && m->Chance(50)) listing("My Files/MY FILES.DIR");
  if (sc->folders.size() > 1 && sc->folders[1] == "files2" && m->Chance(30))
    listing("files2/AREA.DIR");
  // A folder and a listing whose names hold a "#", in quotes.
  if (m->Chance(25)) {
    sc->folders.push_back("Files #2");
    folder(sc->folders.back());
    if (m->Chance(50)) listing("Files #2/#2.DIR");
  }
  // Earlier files in the other folders under names the TICs announce.
  for (const Put& p : std::vector<Put>(sc->puts)) {
    if (p.where != Put::kInbound || p.kind != Entry::kFile || MatchesTicPattern(p.name)) continue;
    if (sc->folders.size() < 2 || !m->Chance(10)) continue;
    Put earlier;
    earlier.where = Put::kRoot;
    earlier.name = m->Pick(sc->folders) + "/" + Upper(p.name);
    if (earlier.name.starts_with("files/")) continue;
    earlier.bytes = "earlier in another folder";
    earlier.note = "earlier file";
    put(earlier);
  }

  static const std::vector<std::string> tags = {
      "NODEDIFF", "PCBUTIL", "FILES",  "X",       "A_VERY_LONG_AREA_TAG",
      "nodelist", "AREA 51", "SECOND", "UNKNOWN", ""};
  std::vector<std::string> lines;
  auto path = [m](const std::string& name, bool folder_path) {
    std::string text = m->Chance(30) ? "../" + name : "@ROOT@/" + name;
    if (folder_path && m->Chance(15)) text += m->Chance(50) ? "/" : "\\";
    return text;
  };
  auto route = [&](const std::string& tag, const std::string& written) {
    Route r;
    r.tag = tag;
    r.folder = m->Pick(sc->folders);
    r.folder_path = path(r.folder, true);
    r.listing = m->Pick(sc->listings);
    r.listing_path = path(r.listing, false);
    static const std::vector<std::string> seps = {" ", "\t", "   ", " \t", "\t\t"};
    std::string line = m->Pick(seps).substr(0, m->Chance(15) ? 1 : 0) + written + m->Pick(seps) +
                       AreasField(m, r.folder_path) + m->Pick(seps) + AreasField(m, r.listing_path);
    if (m->Chance(15)) line += m->Pick(seps) + "# " + tag + " \"quoted";
    lines.push_back(line);
    sc->routes.push_back(r);
  };
  for (const std::string& tag : tags) {
    if (!m->Chance(tag.empty() ? 10 : 55)) continue;
    std::string written = m->Chance(50) ? AnotherCase(m, tag) : tag;
    if (m->Chance(10)) written = " " + written + "\t";  // trimmed away
    route(Upper(tag), AreasField(m, written));
  }
  if (m->Chance(40)) route("*", "*");
  std::shuffle(lines.begin(), lines.end(), m->random);
  if (m->Chance(50)) lines.insert(lines.begin(), "# tag  file folder  listing");
  if (m->Chance(20))
    lines.insert(lines.begin() + m->Below(static_cast<uint32_t>(lines.size())), "");
  if (m->Chance(10)) lines.push_back("   \t");
  const std::string end = m->Chance(40) ? "\r\n" : "\n";
  Put areas;
  areas.where = Put::kRoot;
  areas.name = "vektic.areas";
  for (const std::string& line : lines) areas.bytes += line + end;
  if (!areas.bytes.empty() && m->Chance(10)) areas.bytes.resize(areas.bytes.size() - end.size());
  areas.note = "areas file \"" + Printable(areas.bytes, 400) + "\"";
  put(areas);
  sc->options.push_back("--areas");
  sc->options.push_back(m->Chance(30) ? "../vektic.areas" : "@ROOT@/vektic.areas");
}

// The options of a scenario: a plain run in a share of them, else
// routed, checked, with an orphan age, or several of these, in any order.
void DrawRunOptions(Scenario* sc, std::set<std::pair<int, std::string>>* taken,
                    const std::vector<std::pair<std::string, std::string>>& announcements,
                    const ScenarioOptions& options) {
  (void)options;
  Draw m(sc->seed ^ 0x9E3779B9u);
  if (m.Chance(40)) return;
  sc->routed = m.Chance(55);
  sc->verify = m.Chance(45);
  const bool aged = m.Chance(45) || (!sc->routed && !sc->verify);
  std::vector<std::vector<std::string>> words;
  if (sc->routed) {
    DrawAreas(&m, sc, taken);
    words.push_back(sc->options);
    sc->options.clear();
  }
  if (sc->verify) {
    DrawChecks(&m, sc, announcements);
    words.push_back({"--verify"});
  }
  if (aged) {
    const std::string hours =
        m.Pick(std::vector<std::string>{"1", "24", "2.5", "0.75", "48", "168", "1.0", "12"});
    sc->orphan_age = std::strtod(hours.c_str(), nullptr);
    DrawTicAges(&m, sc, sc->orphan_age);
    words.push_back({"--orphan-age", hours});
  }
  std::shuffle(words.begin(), words.end(), m.random);
  for (const std::vector<std::string>& w : words)
    sc->options.insert(sc->options.end(), w.begin(), w.end());
  if (m.Chance(10)) sc->options.push_back("--");
}

}  // namespace

Scenario MakeScenario(uint32_t seed, const ScenarioOptions& given) {
  Draw d(seed);
  Scenario sc;
  sc.seed = seed;
  sc.pattern_case = static_cast<int>(d.Below(3));
  sc.area_relative = d.Chance(30);
  sc.area_slash = d.Chance(20);
  sc.listing_relative = d.Chance(30);
  ScenarioOptions options = given;
  // Targets of just 254 or 255 characters only where the area is given as
  // its whole path.
  if (sc.area_relative || sc.area_slash) options.area_path = 0;
  // One thing under a name: a second one there is left out.
  std::set<std::pair<int, std::string>> taken;
  auto put = [&sc, &taken](Put p) {
    if (taken.insert({p.where, p.name}).second) sc.puts.push_back(std::move(p));
  };
  auto file = [&](Put::Where where, const std::string& name, const std::string& bytes,
                  const std::string& note) {
    Put p;
    p.where = where;
    p.name = name;
    p.bytes = bytes;
    p.mtime_ns = PastTime(&d);
    p.note = note;
    return p;
  };
  auto link = [](Put::Where where, const std::string& name, const std::string& target,
                 const std::string& note) {
    Put p;
    p.where = where;
    p.name = name;
    p.kind = Entry::kLink;
    p.target = target;
    p.note = note;
    return p;
  };

  // The sentinel tree: what no run may read, write or remove.
  put(file(Put::kOutside, "SECRET.ZIP", "secret bytes", "sentinel"));
  put(file(Put::kOutside, "OUT.TIC", "Area X\r\nFile SECRET.ZIP\r\nDesc outside\r\n",
           "sentinel TIC"));
  Put sub;
  sub.where = Put::kOutside;
  sub.name = "DIR";
  sub.kind = Entry::kFolder;
  sub.mode = 0755;
  put(sub);
  put(file(Put::kOutside, "DIR/INNER.ZIP", "inner bytes", "sentinel"));

  std::set<std::string> used;
  std::vector<std::string> drawn;
  const int count = 1 + static_cast<int>(d.Below(d.Chance(20) ? 14 : 6));
  int tic_number = 0;
  auto tic_name = [&]() {
    char stem[16];
    std::snprintf(stem, sizeof stem, "T%03d", tic_number++);
    std::string name = std::string(stem) + (d.Chance(20) ? ".tic" : d.Chance(10) ? ".Tic" : ".TIC");
    if (d.Chance(15)) name = AnotherCase(&d, name);
    return name;
  };
  bool read_only_source = d.Chance(12);
  std::vector<std::string> present;  // names of plain announced files
  // Each TIC of the loop and its plain file ("" for none), for the options.
  std::vector<std::pair<std::string, std::string>> announcements;
  for (int i = 0; i < count; ++i) {
    std::string name = FileName(&d, &used, &drawn, options);
    std::string announced = d.Chance(25) ? AnotherCase(&d, name) : name;
    std::string value = announced;
    if (d.Chance(15)) value += d.Pick(std::vector<std::string>{" ", "  ", "\t", " \t "});
    std::optional<std::string> file_line = value;
    uint32_t how = d.Below(100);
    std::string note = "announced";
    if (how < 3) {
      file_line = d.Pick(std::vector<std::string>{"../outside/SECRET.ZIP", "DIR/INNER.ZIP",
                                                  "C:" + name, "..", ".", "SUB\\" + name});
      note = "announced by a path";
    } else if (how < 5) {
      file_line = "";
    } else if (how < 7) {
      file_line = std::nullopt;
    }
    Put tic = file(Put::kInbound, tic_name(), TicText(&d, file_line),
                   "TIC of " + Printable(file_line.value_or("(no File line)"), 40));
    uint32_t form = d.Below(100);
    if (form < 2) {
      tic.bytes = "";
      tic.note = "empty TIC";
    } else if (form < 4) {
      tic.bytes = "\x1a" + tic.bytes;
      tic.note = "TIC that starts with Ctrl-Z";
    } else if (form < 6) {
      tic.bytes = TicText(&d, AnotherCase(&d, tic.name));
      tic.note = "TIC that announces itself";
    }
    if (options.xattrs && d.Chance(8)) {
      tic.dosattrib = d.Chance(50) ? "0x04" : "0x24";
      tic.note += ", system";
    }
    put(tic);
    const size_t first_announcement = announcements.size();
    announcements.push_back({tic.name, ""});
    if (d.Chance(8)) {
      Put second =
          file(Put::kInbound, tic_name(), TicText(&d, file_line), "second TIC of the file");
      announcements.push_back({second.name, ""});
      put(second);
    }

    uint32_t what = d.Below(100);
    const bool plain = what < 65;
    if (plain) {
      Put p = file(Put::kInbound, name, Content(&d), note);
      p.dosattrib = Attributes(&d, options.xattrs);
      if (read_only_source && d.Chance(30)) {
        if (options.xattrs && d.Chance(50))
          p.dosattrib = "0x21";
        else
          p.mode = 0444;
        p.note += ", read-only";
        read_only_source = false;
      }
      put(p);
      present.push_back(name);
      for (size_t a = first_announcement; a < announcements.size(); ++a)
        announcements[a].second = name;
    } else if (what < 75) {
      // missing: the TIC is an orphan
    } else if (what < 80) {
      put(link(Put::kInbound, name, "../outside/SECRET.ZIP", "link out of the inbound"));
    } else if (what < 84) {
      put(link(Put::kInbound, name, "../outside/NEVER", "dangling link"));
    } else if (what < 87) {
      put(link(Put::kInbound, name, "../outside/DIR", "link to a folder"));
    } else if (what < 90 && !present.empty()) {
      put(link(Put::kInbound, name, d.Pick(present), "link to a file of the inbound"));
    } else if (what < 95) {
      Put p;
      p.name = name;
      p.kind = Entry::kFolder;
      p.mode = 0755;
      p.note = "folder under an announced name";
      put(p);
    } else {
      Put p;
      p.name = name;
      p.kind = Entry::kFifo;
      p.note = "FIFO under an announced name";
      put(p);
    }

    // An earlier file of the name in the file area.
    if (d.Chance(30)) {
      std::string earlier = d.Chance(40) ? AnotherCase(&d, Upper(name)) : Upper(name);
      uint32_t kind = d.Below(100);
      if (kind < 50) {
        Put p =
            file(Put::kArea, earlier, "earlier " + d.Letters(d.Below(100), "xyz"), "earlier file");
        if (d.Chance(30)) {
          if (options.xattrs && d.Chance(40))
            p.dosattrib = "0x01";
          else
            p.mode = 0444;
          p.note += ", read-only";
        }
        put(p);
      } else if (kind < 70) {
        put(link(Put::kArea, earlier, "../outside/SECRET.ZIP", "link out of the area"));
      } else if (kind < 80) {
        put(link(Put::kArea, earlier, "../outside/NEVER", "dangling link in the area"));
      } else if (kind < 84) {
        put(link(Put::kArea, earlier, "../inbound/" + name, "link to the source"));
      } else if (kind < 88 && plain) {
        Put p;
        p.where = Put::kArea;
        p.name = earlier;
        p.hard_link = "inbound/" + name;
        p.note = "hard link of the source";
        put(p);
      } else if (kind < 91) {
        Put p;
        p.where = Put::kArea;
        p.name = earlier;
        p.kind = Entry::kFifo;
        p.note = "FIFO in the area";
        put(p);
      } else if (kind < 94) {
        put(link(Put::kArea, earlier, "../outside/DIR", "link to a folder in the area"));
      } else {
        Put p;
        p.where = Put::kArea;
        p.name = earlier;
        p.kind = Entry::kFolder;
        p.mode = 0755;
        p.note = "folder in the area";
        put(p);
      }
    }
  }
  // A TIC that announces another TIC of the inbound, now and then.
  if (d.Chance(5) && tic_number > 0) {
    put(file(Put::kInbound, "A000.TIC", TicText(&d, std::string("T000.TIC")), "TIC of a TIC"));
  }
  // A file named as the default announced name: a TIC without a File line
  // announces it.
  if (d.Chance(5))
    put(file(Put::kInbound, d.Chance(50) ? "UNKNOWN" : "unknown", "unknown bytes", "default name"));

  // What is no TIC, and TICs the search passes over.
  if (d.Chance(40)) put(file(Put::kInbound, "0001ABCD.PKT", Content(&d), "mail packet"));
  if (d.Chance(20)) put(file(Put::kInbound, "readme.txt", "read me", "not a TIC"));
  if (d.Chance(20)) {
    std::string announced = present.empty() ? "HIDDEN.ZIP" : d.Pick(present);
    Put p = file(Put::kInbound, ".hidden.TIC", TicText(&d, announced), "hidden TIC by its name");
    put(p);
  }
  if (options.xattrs && d.Chance(20)) {
    std::string announced = present.empty() ? "HIDDEN.ZIP" : d.Pick(present);
    Put p =
        file(Put::kInbound, "HIDDEN.TIC", TicText(&d, announced), "hidden TIC by its attribute");
    p.dosattrib = d.Chance(50) ? std::string("0x02") : SambaDosAttrib(0x22);
    put(p);
  }
  if (d.Chance(20)) {
    Put p = file(Put::kInbound, "RO.TIC",
                 TicText(&d, present.empty() ? std::string("NONE.ZIP") : d.Pick(present)),
                 "read-only TIC");
    if (options.xattrs && d.Chance(50))
      p.dosattrib = "0x01";
    else
      p.mode = 0444;
    put(p);
  }
  if (d.Chance(15))
    put(link(Put::kInbound, "LINK.TIC", "../outside/OUT.TIC", "TIC that is a link out"));
  if (d.Chance(10) && tic_number > 0)
    put(link(Put::kInbound, "INLINK.TIC", "T000.TIC", "TIC that is a link in"));
  if (d.Chance(10)) put(link(Put::kInbound, "DANGLE.TIC", "../outside/NEVER", "dangling TIC link"));
  if (d.Chance(15)) {
    Put p;
    p.name = "DIR.TIC";
    p.kind = Entry::kFolder;
    p.mode = 0755;
    p.note = "folder the pattern matches";
    put(p);
  }
  if (d.Chance(10)) {
    Put p;
    p.name = "PIPE.TIC";
    p.kind = Entry::kFifo;
    p.note = "FIFO the pattern matches";
    put(p);
  }
  if (d.Chance(10))
    put(link(Put::kInbound, "UP.TIC", "../outside/DIR", "TIC that is a link to a folder"));

  // The listing: absent, or with earlier entries, a Ctrl-Z near its end or
  // further off.
  sc.listing_in_area = d.Chance(30);
  const Put::Where listing_folder = sc.listing_in_area ? Put::kArea : Put::kLists;
  uint32_t listing = d.Below(100);
  if (listing < 60) {
    std::string earlier;
    for (uint32_t i = 0, n = d.Below(6); i < n; ++i) {
      earlier += "OLD" + std::to_string(i) + ".ZIP         1234  01-01-95  .An earlier entry\r\n";
      earlier += std::string(31, ' ') + "| @X02_/ AREA: FILES          RCVD: 01-01-95\r\n";
    }
    uint32_t z = d.Below(10);
    if (z < 2)
      earlier += d.Chance(50) ? "\x1a" : "\x1a" + std::string(127 + d.Below(2), 'e');
    else if (z < 3)
      earlier += "\x1a" + d.Letters(d.Below(120), "junk \r\n");
    else if (z < 4)
      earlier += "\x1a" + std::string(200, 'j') + "\r\n";
    else if (z < 5)
      earlier += "\x1a\x1a";
    Put p = file(listing_folder, kListingName, earlier, "listing");
    if (d.Chance(4)) {
      p.mode = 0444;
      p.note += ", read-only";
    }
    put(p);
  } else if (listing < 63) {
    put(file(Put::kOutside, "OLD.DIR", "an old listing\r\n", "sentinel listing"));
    put(link(listing_folder, kListingName, "../outside/OLD.DIR", "listing that is a link out"));
  } else if (listing < 65) {
    put(link(listing_folder, kListingName, "../outside/NEVER.DIR",
             "listing that is a dangling link"));
  } else if (listing < 67) {
    Put p;
    p.where = listing_folder;
    p.name = kListingName;
    p.kind = Entry::kFolder;
    p.mode = 0755;
    p.note = "listing that is a folder";
    put(p);
  } else if (listing < 70 && !sc.listing_in_area) {
    sc.listing_folder_missing = true;
  }

  sc.kill = d.Chance(40);
  static const std::vector<int> signals = {SIGKILL, SIGKILL, SIGKILL, SIGINT, SIGTERM, SIGHUP};
  sc.signal = d.Pick(signals);
  sc.kill_draw = static_cast<uint32_t>(d.random());
  // The options are drawn apart, so that a seed whose scenario runs plain
  // gives the scenario it gave before there were options.
  if (!given.plain) DrawRunOptions(&sc, &taken, announcements, options);
  return sc;
}

void LayOut(const Scenario& scenario, const Layout& layout) {
  for (const std::string& folder :
       {layout.inbound(), layout.area(), layout.outside(), layout.lists()})
    MakeFolder(folder);
  const std::string folders[] = {layout.inbound(), layout.area(), layout.lists(), layout.outside(),
                                 layout.root};
  for (const Put& p : scenario.puts) {
    std::string path = folders[p.where] + "/" + p.name;
    switch (p.kind) {
      case Entry::kFile:
        if (!p.hard_link.empty()) {
          if (link((layout.root + "/" + p.hard_link).c_str(), path.c_str()) != 0)
            ADD_FAILURE() << "link " << path;
          break;
        }
        WriteFile(path, p.where == Put::kRoot ? AtRoot(p.bytes, layout) : p.bytes);
        if (p.dosattrib) SetDosAttrib(path, *p.dosattrib);
        if (p.mtime_ns != 0 || p.mtime_from_now) {
          int64_t mtime_ns = p.mtime_ns;
          if (p.mtime_from_now) {
            timespec now;
            clock_gettime(CLOCK_REALTIME, &now);
            mtime_ns += int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
          }
          timespec times[2] = {{mtime_ns / 1000000000, mtime_ns % 1000000000},
                               {mtime_ns / 1000000000, mtime_ns % 1000000000}};
          if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
            ADD_FAILURE() << "utimensat " << path;
        }
        if (chmod(path.c_str(), p.mode) != 0) ADD_FAILURE() << "chmod " << path;
        break;
      case Entry::kFolder:
        MakeFolder(path);
        break;
      case Entry::kLink:
        if (symlink(p.target.c_str(), path.c_str()) != 0) ADD_FAILURE() << "symlink " << path;
        break;
      case Entry::kFifo:
        if (mkfifo(path.c_str(), 0644) != 0) ADD_FAILURE() << "mkfifo " << path;
        break;
      case Entry::kOther:
        break;
    }
  }
}

std::string Describe(const Scenario& scenario) {
  Layout relative{".."};
  std::string text = "scenario of seed " + std::to_string(scenario.seed) + ": vektic";
  for (const std::string& arg : RunArguments(scenario, relative)) text += " '" + arg + "'";
  text += std::string(" in inbound/ (.. the scenario's folder)") +
          (scenario.kill ? std::string(", the first run gets ") + strsignal(scenario.signal) : "") +
          "\n";
  for (const Put& p : scenario.puts) text += "  " + Line(p) + "\n";
  return text;
}

std::string ListingPath(const Scenario& scenario, const Layout& layout) {
  return (scenario.listing_in_area ? layout.area() : layout.lists()) +
         (scenario.listing_folder_missing ? "/MISSING/" : "/") + kListingName;
}

std::string AtRoot(std::string text, const Layout& layout) {
  static const std::string kRootMark = "@ROOT@";
  for (size_t at = text.find(kRootMark); at != std::string::npos;
       at = text.find(kRootMark, at + layout.root.size()))
    text.replace(at, kRootMark.size(), layout.root);
  return text;
}

std::vector<std::string> RunArguments(const Scenario& scenario, const Layout& layout) {
  static const char* patterns[] = {"*.TIC", "*.tic", "*.Tic"};
  std::vector<std::string> args;
  args.reserve(scenario.options.size() + 3);  // the options, the pattern, the area and listing
  for (const std::string& word : scenario.options) args.push_back(AtRoot(word, layout));
  args.push_back(patterns[scenario.pattern_case]);
  if (scenario.routed) return args;
  std::string area = scenario.area_relative ? "../files" : layout.area();
  if (scenario.area_slash) area += "/";
  std::string listing = ListingPath(scenario, layout);
  if (scenario.listing_relative) listing = ".." + listing.substr(layout.root.size());
  args.push_back(area);
  args.push_back(listing);
  return args;
}

RunFacts FactsOf(const Scenario& scenario, const Layout& layout, bool xattrs) {
  RunFacts facts;
  const std::vector<std::string> args = RunArguments(scenario, layout);
  if (!scenario.routed) {
    facts.area_path = args[args.size() - 2];
    facts.listing_path = args[args.size() - 1];
  }
  facts.date = ListingDate();
  facts.xattrs = xattrs;
  facts.routed = scenario.routed;
  for (Route route : scenario.routes) {
    route.folder_path = AtRoot(route.folder_path, layout);
    // The run takes a folder as a folder: with a separator at its end.
    if (!route.folder_path.ends_with("/") && !route.folder_path.ends_with("\\"))
      route.folder_path += "\\";
    route.listing_path = AtRoot(route.listing_path, layout);
    facts.routes.push_back(route);
  }
  facts.verify = scenario.verify;
  facts.orphan_age = scenario.orphan_age;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  facts.now_ns = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
  return facts;
}

RunState StateOf(const Scenario& scenario, const Layout& layout) {
  RunState state;
  state.inbound = Snapshot(layout.inbound());
  if (scenario.routed) {
    for (const std::string& folder : scenario.folders) {
      FolderState& area = state.areas[folder];
      area = Snapshot(layout.root + "/" + folder);
      for (const std::string& listing : scenario.listings) {
        if (listing.starts_with(folder + "/")) area.erase(listing.substr(folder.size() + 1));
      }
    }
    for (const std::string& listing : scenario.listings) {
      std::optional<Entry>& entry = state.listings[listing];
      const std::string path = layout.root + "/" + listing;
      struct stat info;
      if (lstat(path.c_str(), &info) == 0) entry = EntryAt(path, info);
    }
    return state;
  }
  state.area = Snapshot(layout.area());
  if (scenario.listing_in_area) {
    auto it = state.area.find(kListingName);
    if (it != state.area.end()) {
      state.listing = it->second;
      state.area.erase(it);
    }
  } else if (scenario.listing_folder_missing) {
    state.listing_folder = PathExists(layout.lists() + "/MISSING");
  } else {
    FolderState lists = Snapshot(layout.lists());
    auto it = lists.find(kListingName);
    if (it != lists.end()) state.listing = it->second;
  }
  return state;
}

// --- The model ---------------------------------------------------------------

namespace {

struct Tic {
  std::string area = "UNKNOWN";
  std::string file = "UNKNOWN";
  std::string description = "<Description Unavailable>";
  // The Size and Crc lines that --verify compares, the last of each.
  std::optional<std::string> size;
  std::optional<std::string> crc;
};

// Whether `line` starts with `key` in any letter case, then a blank, a tab
// or its end.
bool HasCheckKey(const std::string& line, const std::string& key) {
  if (line.size() < key.size() || !SameIgnoringCase(line.substr(0, key.size()), key)) return false;
  return line.size() == key.size() || line[key.size()] == ' ' || line[key.size()] == '\t';
}

// `line` from `from` on without its leading and trailing blanks and tabs;
// "" when nothing else is left.
std::string TrimmedValue(const std::string& line, size_t from) {
  const size_t first = line.find_first_not_of(" \t", from);
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

// A TIC as the reader takes it: lines end at CR, LF or CR LF, at most 255
// characters of a line count, the text ends at the first Ctrl-Z, keys are
// case-sensitive, and blanks and tabs after the announced name go.
Tic ReadTic(const std::string& bytes) {
  Tic tic;
  const std::string text = bytes.substr(0, bytes.find('\x1a'));
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, std::min<size_t>(end - at, 255));
    at = end;
    if (at < text.size()) at += text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
    std::string key = line.substr(0, 5);
    std::string value = line.size() > 5 ? line.substr(5) : "";
    if (key == "Area ")
      tic.area = value;
    else if (key == "File ")
      tic.file = value;
    else if (key == "Desc ")
      tic.description = "." + value;
    if (HasCheckKey(line, "SIZE"))
      tic.size = TrimmedValue(line, 4);
    else if (HasCheckKey(line, "CRC"))
      tic.crc = TrimmedValue(line, 3);
  }
  while (!tic.file.empty() && (tic.file.back() == ' ' || tic.file.back() == '\t'))
    tic.file.pop_back();
  return tic;
}

bool IsBare(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos;
}

// The entry a name finds: the exact one, else the first in byte order that
// differs only in the case of a-z; "" for none.
std::string Resolve(const FolderState& folder, const std::string& name) {
  if (folder.count(name)) return name;
  for (const auto& [entry, state] : folder) {
    if (SameIgnoringCase(entry, name)) return entry;
  }
  return "";
}

bool ReadOnly(const Entry& e, bool xattrs) {
  return (e.mode & 0200) == 0 || (xattrs && (AttributeWord(e.dosattrib) & 0x01));
}

bool Hidden(const std::string& name, const Entry& e, bool xattrs) {
  return name[0] == '.' || (xattrs && (AttributeWord(e.dosattrib) & 0x02));
}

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

// The listing's lines of an entry, ended by CR LF, and the console's.
void EntryLines(const Tic& tic, size_t size, const std::string& date, std::string* listing,
                std::vector<std::string>* console) {
  const std::string indent(31, ' ');
  const std::string size_text = std::to_string(size);
  std::string first = Padded(tic.file, 14);
  if (tic.file.size() >= 14 && size_text.size() >= 7) first += ' ';
  first += RightJustified(size_text, 7) + "  " + RightJustified(date, 8) + "  ";
  std::vector<std::string> lines;
  std::vector<std::string> pieces = Pieces(tic.description);
  lines.push_back(first + pieces[0]);
  for (size_t i = 1; i < pieces.size(); ++i) lines.push_back(indent + "| " + pieces[i]);
  for (const std::string& line : lines) {
    *listing += line + "\r\n";
    console->push_back(line);
  }
  const std::string area = Padded(tic.area, 14);
  *listing += indent + "| @X02_/ AREA: " + area + " RCVD: " + date + "\r\n";
  console->push_back(indent + "| _/ AREA: " + area + " RCVD: " + date);
}

// A console line as the transcript holds it: glyphs in UTF-8, trailing
// blanks gone, nothing for a blank line.
std::string TranscriptLine(const std::string& line) {
  std::string text;
  AppendCp437AsUtf8(line, &text);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? "" : text + "\n";
}

// The listing after the Ctrl-Z rule: cut at the first Ctrl-Z of its last
// 128 bytes.
std::string CutAtCtrlZ(const std::string& listing) {
  size_t from = listing.size() > 128 ? listing.size() - 128 : 0;
  size_t mark = listing.find('\x1a', from);
  return mark == std::string::npos ? listing : listing.substr(0, mark);
}

RunState WithoutListing(const RunState& state) { return WithoutListings(state); }

// `digits` without the zeros in front; "0" for nothing but zeros.
std::string WithoutLeadingZeros(const std::string& digits) {
  const size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

// Whether `text` holds one or more characters, each among `digits`.
bool AllDigits(const std::string& text, const char* digits) {
  return !text.empty() && text.find_first_not_of(digits) == std::string::npos;
}

// What --verify makes of a file of `bytes` announced by `tic`: "" when it
// matches, else the console's line.
std::string CheckFailure(const Tic& tic, const std::string& bytes) {
  const std::string kept = ", kept: " + tic.file;
  if (tic.size && !AllDigits(*tic.size, "0123456789"))
    return "Size \"" + *tic.size + "\" is no number" + kept;
  if (tic.crc && !AllDigits(*tic.crc, "0123456789abcdefABCDEF"))
    return "CRC \"" + *tic.crc + "\" is no number" + kept;
  if (tic.size && WithoutLeadingZeros(*tic.size) != std::to_string(bytes.size()))
    return "Size " + std::to_string(bytes.size()) + " of " + *tic.size + " bytes" + kept;
  const std::string crc = Hex(Crc32(bytes));
  if (tic.crc && Upper(WithoutLeadingZeros(*tic.crc)) != WithoutLeadingZeros(crc))
    return "CRC " + crc + ", TIC says " + *tic.crc + kept;
  return "";
}

// `text` without its leading and trailing blanks and tabs.
std::string TrimBlanks(const std::string& text) { return TrimmedValue(text, 0); }

// Where a job puts its copy and its entry: the file area and the listing
// of the command line ("" for both), or its area's route.
struct Target {
  std::string folder;
  std::string listing;
  std::string folder_path;
  std::string listing_path;
};

// The target of a TIC of `area`; false for an area no route takes.
bool FindTarget(const RunFacts& facts, const std::string& area, Target* target) {
  if (!facts.routed) {
    *target = {"", "", facts.area_path, facts.listing_path};
    return true;
  }
  const std::string tag = Upper(TrimBlanks(area));
  const Route* found = nullptr;
  for (const Route& route : facts.routes) {
    if (route.tag != "*" && route.tag == tag) found = &route;
  }
  for (const Route& route : facts.routes) {
    if (found == nullptr && route.tag == "*") found = &route;
  }
  if (found == nullptr) return false;
  *target = {found->folder, found->listing, found->folder_path, found->listing_path};
  return true;
}

// Whether --orphan-age keeps the TIC `tic` waiting for its file.
bool YoungTic(const RunFacts& facts, const Entry& tic) {
  if (facts.orphan_age < 0) return false;
  const double age = static_cast<double>(facts.now_ns - tic.mtime_ns) / 1e9;
  return !(age > facts.orphan_age * 3600);
}

// The file area of a plain run ("") or the routed file folder `folder`,
// made empty when the state holds none yet.
FolderState& AreaOf(RunState* st, const std::string& folder) {
  return folder.empty() ? st->area : st->areas[folder];
}

// The listing of a plain run ("") or the routed listing `listing`; nullopt
// while it is not there.
std::optional<Entry>& ListingOf(RunState* st, const std::string& listing) {
  return listing.empty() ? st->listing : st->listings[listing];
}

}  // namespace

RunState WithoutListings(const RunState& state) {
  RunState s = state;
  s.listing.reset();
  for (auto& [name, entry] : s.listings) entry.reset();
  return s;
}

std::map<std::string, std::optional<std::string>> ListingsOf(const RunState& state) {
  std::map<std::string, std::optional<std::string>> listings;
  auto bytes = [](const std::optional<Entry>& e) {
    return e ? std::optional<std::string>(e->bytes) : std::nullopt;
  };
  if (state.listings.empty()) listings[""] = bytes(state.listing);
  for (const auto& [name, entry] : state.listings) listings[name] = bytes(entry);
  return listings;
}

std::vector<std::pair<std::string, const Entry*>> AreaFiles(const RunState& state) {
  std::vector<std::pair<std::string, const Entry*>> files;
  for (const auto& [name, e] : state.area) files.push_back({name, &e});
  for (const auto& [folder, area] : state.areas) {
    for (const auto& [name, e] : area) files.push_back({folder + "/" + name, &e});
  }
  return files;
}

// The generator gives TICs names of one period only, where the name and the
// extension that DOS matches part by part are plain.
bool MatchesTicPattern(const std::string& name) {
  size_t dot = name.find('.');
  return dot != std::string::npos && name.find('.', dot + 1) == std::string::npos &&
         Upper(name.substr(dot + 1)) == "TIC";
}

std::string ClosingLineEnd(const Outcome& outcome) {
  return "ends: listed and copied " + std::to_string(outcome.copies) + ", orphaned " +
         std::to_string(outcome.orphans) + ", kept " + std::to_string(outcome.kept) +
         ", failed copies " + std::to_string(outcome.failed_copies) + ", exit code " +
         std::to_string(outcome.exit_code) + "\n";
}

Outcome Predict(const RunState& before, const RunFacts& facts) {
  Outcome out;
  out.after = before;
  RunState& s = out.after;
  out.steps.push_back(WithoutListing(s));
  std::vector<std::string> tics;
  for (const auto& [name, e] : before.inbound) {
    if (e.kind == Entry::kFile && !Hidden(name, e, facts.xattrs) && MatchesTicPattern(name))
      tics.push_back(name);
  }
  // The area names this run put a copy under, and the folders it swept of
  // the temporary files of killed runs, by folder.
  std::set<std::pair<std::string, std::string>> placed;
  std::set<std::string> swept;
  // The copy group in hand, as the copier and the driver make it: each job
  // whose copy started, with its copy's folder and name, what it erases,
  // and the bytes of the group.  The bounds are the copier's.
  constexpr size_t kGroupCopies = 64;
  constexpr size_t kGroupBytes = 64 * 1024 * 1024;
  struct GroupJob {
    std::string folder;
    std::string name;  // in the folder
    Entry copy;
    std::string found;  // the file in the inbound
    std::string tic;    // the TIC, "" when it stays (read-only)
  };
  std::vector<GroupJob> group;
  size_t group_bytes = 0;
  bool group_closed = false;
  // Ends the group on `st`: the copies placed in order, then each job's
  // file and TIC erased in order; each change is a step when `steps`.
  auto end_group = [&group](RunState* st, std::vector<RunState>* steps) {
    for (const GroupJob& job : group) {
      AreaOf(st, job.folder)[job.name] = job.copy;
      if (steps) steps->push_back(WithoutListing(*st));
    }
    for (const GroupJob& job : group) {
      st->inbound.erase(job.found);
      if (steps) steps->push_back(WithoutListing(*st));
      if (!job.tic.empty() && st->inbound.erase(job.tic) > 0 && steps)
        steps->push_back(WithoutListing(*st));
    }
  };
  auto finish_group = [&]() {
    end_group(&s, &out.steps);
    group.clear();
    group_bytes = 0;
    group_closed = false;
  };
  auto group_full = [&]() {
    return group.size() >= kGroupCopies || group_bytes >= kGroupBytes || group_closed;
  };
  // A name the group is still to erase, without letter case.
  auto group_erases = [&group](const std::string& name) {
    for (const GroupJob& job : group) {
      if (Upper(job.found) == Upper(name) || (!job.tic.empty() && Upper(job.tic) == Upper(name)))
        return true;
    }
    return false;
  };
  auto job_end = [&out, &s, &end_group]() {
    RunState files = s;
    end_group(&files, nullptr);
    out.job_ends.push_back(
        {out.steps.size() - 1, WithoutListing(files), out.transcript.size(), ListingsOf(s)});
  };
  // A job that ends without a copy: the group ends when it is full.
  auto job_done = [&]() {
    if (group_full()) finish_group();
    job_end();
  };
  job_end();
  for (const std::string& tic_name : tics) {
    if (group_erases(tic_name)) finish_group();
    auto tic_entry = s.inbound.find(tic_name);
    if (tic_entry == s.inbound.end()) continue;  // erased by an earlier job
    const Tic tic = ReadTic(tic_entry->second.bytes);
    const bool tic_read_only = ReadOnly(tic_entry->second, facts.xattrs);
    Target target;
    if (!FindTarget(facts, tic.area, &target)) {
      out.transcript +=
          TranscriptLine("Area " + TrimBlanks(tic.area) + " not in the areas file: kept");
      ++out.kept;
      job_done();
      continue;
    }
    if (group_erases(tic.file)) finish_group();
    std::string found = IsBare(tic.file) ? Resolve(s.inbound, tic.file) : "";
    if (found.empty() || s.inbound[found].kind != Entry::kFile) {
      if (YoungTic(facts, tic_entry->second)) {
        out.transcript += TranscriptLine("File " + tic.file + " not here yet: TIC kept");
        ++out.kept;
        job_done();
        continue;
      }
      out.transcript += TranscriptLine(tic_name + std::string(20, ' ') + "Orphaned TIC file...");
      ++out.orphans;
      if (!tic_read_only) {
        s.inbound.erase(tic_name);
        out.steps.push_back(WithoutListing(s));
      }
      job_done();
      continue;
    }
    const Entry source = s.inbound[found];
    if (facts.verify) {
      const std::string failure = CheckFailure(tic, source.bytes);
      if (!failure.empty()) {
        out.transcript += TranscriptLine(failure);
        ++out.kept;
        job_done();
        continue;
      }
    }
    std::optional<Entry>& job_listing = ListingOf(&s, target.listing);
    const bool listing_folder = facts.routed || s.listing_folder;
    // What ends the run before the entry is written: a read-only file, a
    // listing that is no plain file (a link, live or dangling, or a
    // folder) or is read-only, a listing in a folder that is not there.
    int error = 0;
    if (ReadOnly(source, facts.xattrs))
      error = 5;
    else if (!listing_folder)
      error = 3;
    else if (job_listing &&
             (job_listing->kind != Entry::kFile || ReadOnly(*job_listing, facts.xattrs)))
      error = 5;
    if (error != 0) {
      // The run's exit procedure ends the group first.
      finish_group();
      out.exit_code = error;
      out.runtime_error = true;
      // The console's last line explains it.
      const std::string reason = error == 3 ? "path not found" : "access denied";
      const std::string failed =
          ReadOnly(source, facts.xattrs)
              ? tic.file + " cannot be opened for reading and writing (" + reason + ")"
              : "for " + tic.file + ", the listing " + target.listing_path.substr(0, 255) +
                    " cannot be opened for writing (" + reason + ")";
      out.transcript +=
          TranscriptLine(tic_name + ": " + failed + "; every run stops here until it can");
      break;
    }
    // The entry.
    std::string listing = job_listing ? CutAtCtrlZ(job_listing->bytes) : "";
    out.listing_cuts.insert({target.listing, listing});
    std::vector<std::string> console;
    EntryLines(tic, source.bytes.size(), facts.date, &listing, &console);
    if (!job_listing) {
      job_listing = Entry{};
      job_listing->mode = 0644;
    }
    job_listing->bytes = listing;
    for (const std::string& line : console) out.transcript += TranscriptLine(line);
    ++out.listed;
    // The copy.
    const std::string copy_name = Upper(tic.file);
    // A copy to the name of one of the group's ends the group first.
    for (const GroupJob& job : group) {
      if (job.folder == target.folder && Upper(job.name) == copy_name) {
        finish_group();
        break;
      }
    }
    FolderState& area = AreaOf(&s, target.folder);
    std::string in_area = Resolve(area, copy_name);
    // A target of more than 254 characters, the folder joined with the
    // name, is never cut to fit.
    const std::string& folder = target.folder_path;
    const bool ends_in_separator =
        !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    bool ok = folder.size() + (ends_in_separator ? 0 : 1) + copy_name.size() <= 254;
    if (ok && !in_area.empty()) {
      const Entry& earlier = area[in_area];
      if (earlier.kind == Entry::kFolder || earlier.kind == Entry::kFifo ||
          earlier.kind == Entry::kOther)
        ok = false;
      else if (earlier.kind == Entry::kFile && ReadOnly(earlier, facts.xattrs))
        ok = false;
      else if (earlier.kind == Entry::kFile && earlier.inode == source.inode)
        ok = false;  // the source under another name: a hard link
      else if (earlier.kind == Entry::kLink && earlier.inode != 0 && earlier.inode == source.inode)
        ok = false;  // the source under another name
      else if (placed.count({target.folder, in_area}))
        ok = false;  // a copy this run put there
    }
    if (!ok) {
      out.transcript += "FileCopy Error!\n";
      ++out.failed_copies;
      job_done();
      continue;
    }
    if (swept.insert(target.folder).second) {
      for (auto it = area.begin(); it != area.end();) {
        it = IsCopyTemporary(it->first) ? area.erase(it) : std::next(it);
      }
    }
    std::string name = in_area.empty() ? copy_name : in_area;
    Entry copy = source;
    copy.inode = 0;
    placed.insert({target.folder, name});
    ++out.copies;
    group.push_back({target.folder, name, copy, found, tic_read_only ? "" : tic_name});
    group_bytes += source.bytes.size();
    // A copy that replaces what stands under its name ends its group.
    if (!in_area.empty()) group_closed = true;
    job_done();
  }
  finish_group();
  out.work_left = out.failed_copies > 0 || out.runtime_error;
  // A TIC that stays with a plain file that its job would take: a next
  // run lists it.  One kept while its file was there, whose file a later
  // job took: a next run erases it as orphaned.
  for (const std::string& tic_name : tics) {
    auto tic_entry = s.inbound.find(tic_name);
    if (tic_entry == s.inbound.end()) continue;
    const Tic tic = ReadTic(tic_entry->second.bytes);
    Target target;
    if (!FindTarget(facts, tic.area, &target)) continue;
    std::string found = IsBare(tic.file) ? Resolve(s.inbound, tic.file) : "";
    if (found.empty() || s.inbound[found].kind != Entry::kFile) {
      if (!YoungTic(facts, tic_entry->second) && !ReadOnly(tic_entry->second, facts.xattrs))
        out.work_left = true;
      continue;
    }
    if (facts.verify && !CheckFailure(tic, s.inbound[found].bytes).empty()) continue;
    out.work_left = true;
  }
  return out;
}

namespace {

std::string FolderDifference(const std::string& label, const FolderState& expected,
                             const FolderState& actual, bool ignore_temporaries) {
  std::set<std::string> names;
  for (const auto& [name, e] : expected) names.insert(name);
  for (const auto& [name, e] : actual) names.insert(name);
  for (const std::string& name : names) {
    auto want = expected.find(name);
    auto got = actual.find(name);
    if (IsCopyTemporary(name)) {
      // A run may remove a temporary file that a killed run left; it never
      // leaves one of its own.
      if (got != actual.end() && want == expected.end() && !ignore_temporaries)
        return label + "/" + name + ": a temporary file is left";
      continue;
    }
    std::optional<Entry> w, g;
    if (want != expected.end()) w = want->second;
    if (got != actual.end()) g = got->second;
    if (w.has_value() != g.has_value() || (w && !(*w == *g))) {
      return label + "/" + Printable(name, 80) + ": expected " + DescribeEntry(w) + ", found " +
             DescribeEntry(g);
    }
  }
  return "";
}

}  // namespace

namespace {

// The first difference between two states of the listing `label`, "" when
// they agree.
std::string ListingDifference(const std::string& label, const std::optional<Entry>& expected,
                              const std::optional<Entry>& actual) {
  const std::string want = expected ? expected->bytes : "";
  const std::string got = actual ? actual->bytes : "";
  if (expected.has_value() != actual.has_value())
    return label + ": expected " + (expected ? "one" : "none") + ", found " +
           (actual ? "one" : "none");
  if (want != got) {
    size_t at = 0;
    while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
    return label + " differs at byte " + std::to_string(at) + ": expected \"" +
           Printable(want.substr(at), 80) + "\", found \"" + Printable(got.substr(at), 80) + "\"";
  }
  return "";
}

}  // namespace

std::string FirstDifference(const RunState& expected, const RunState& actual,
                            bool ignore_temporaries) {
  std::string d = FolderDifference("inbound", expected.inbound, actual.inbound, false);
  if (d.empty()) d = FolderDifference("files", expected.area, actual.area, ignore_temporaries);
  std::set<std::string> folders;
  for (const auto& [name, area] : expected.areas) folders.insert(name);
  for (const auto& [name, area] : actual.areas) folders.insert(name);
  for (const std::string& folder : folders) {
    if (!d.empty()) return d;
    auto want = expected.areas.find(folder);
    auto got = actual.areas.find(folder);
    d = FolderDifference(folder, want == expected.areas.end() ? FolderState() : want->second,
                         got == actual.areas.end() ? FolderState() : got->second,
                         ignore_temporaries);
  }
  if (!d.empty()) return d;
  d = ListingDifference("the listing", expected.listing, actual.listing);
  std::set<std::string> listings;
  for (const auto& [name, listing] : expected.listings) listings.insert(name);
  for (const auto& [name, listing] : actual.listings) listings.insert(name);
  for (const std::string& name : listings) {
    if (!d.empty()) return d;
    auto want = expected.listings.find(name);
    auto got = actual.listings.find(name);
    d = ListingDifference("the listing " + name,
                          want == expected.listings.end() ? std::nullopt : want->second,
                          got == actual.listings.end() ? std::nullopt : got->second);
  }
  return d;
}

}  // namespace testing_support
