#include "testing/whole_run_scenario.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "testing/whole_run_draw.h"

namespace testing_support {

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

const Route* RouteOf(const std::vector<Route>& routes, const std::string& area) {
  const size_t first = area.find_first_not_of(" \t");
  const std::string tag = first == std::string::npos
                              ? ""
                              : Upper(area.substr(first, area.find_last_not_of(" \t") - first + 1));
  const Route* found = nullptr;
  for (const Route& route : routes) {
    if (route.tag != "*" && route.tag == tag) found = &route;
  }
  for (const Route& route : routes) {
    if (found == nullptr && route.tag == "*") found = &route;
  }
  return found;
}

namespace {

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

// A scenario in the making: its draws, what it has put so far, and what
// the announced files have drawn.
struct Making {
  explicit Making(uint32_t seed) : d(seed) {}
  Draw d;
  Scenario sc;
  ScenarioOptions options;
  // One thing under a name: a second one there is left out.
  Taken taken;
  std::set<std::string> used;
  std::vector<std::string> drawn;
  int tic_number = 0;
  bool read_only_source = false;
  std::vector<std::string> present;  // names of plain announced files
  // Each TIC of the announced files and its plain file ("" for none), for
  // the options.
  std::vector<std::pair<std::string, std::string>> announcements;
};

// Puts `p`, unless a thing is already put under its name.
void Add(Making* m, Put p) {
  if (m->taken.insert({p.where, p.name}).second) m->sc.puts.push_back(std::move(p));
}

// A plain file of `bytes` dated in the past.
Put FileAt(Draw* d, Put::Where where, const std::string& name, const std::string& bytes,
           const std::string& note) {
  Put p;
  p.where = where;
  p.name = name;
  p.bytes = bytes;
  p.mtime_ns = PastTime(d);
  p.note = note;
  return p;
}

// A symbolic link to `target`.
Put LinkAt(Put::Where where, const std::string& name, const std::string& target,
           const std::string& note) {
  Put p;
  p.where = where;
  p.name = name;
  p.kind = Entry::kLink;
  p.target = target;
  p.note = note;
  return p;
}

// The next TIC's name, T000.TIC on, in a drawn case.
std::string NextTicName(Making* m) {
  char stem[16];
  std::snprintf(stem, sizeof stem, "T%03d", m->tic_number++);
  std::string name = std::string(stem) + (m->d.Chance(20)   ? ".tic"
                                          : m->d.Chance(10) ? ".Tic"
                                                            : ".TIC");
  if (m->d.Chance(15)) name = AnotherCase(&m->d, name);
  return name;
}

// The sentinel tree: what no run may read, write or remove.
void PutSentinels(Making* m) {
  Add(m, FileAt(&m->d, Put::kOutside, "SECRET.ZIP", "secret bytes", "sentinel"));
  Add(m, FileAt(&m->d, Put::kOutside, "OUT.TIC", "Area X\r\nFile SECRET.ZIP\r\nDesc outside\r\n",
                "sentinel TIC"));
  Put sub;
  sub.where = Put::kOutside;
  sub.name = "DIR";
  sub.kind = Entry::kFolder;
  sub.mode = 0755;
  Add(m, sub);
  Add(m, FileAt(&m->d, Put::kOutside, "DIR/INNER.ZIP", "inner bytes", "sentinel"));
}

// The TIC (or two) that announce the file `name` by a File line drawn from
// it; `*note` says how for the file.  Gives the index of its first
// announcement.
size_t PutTics(Making* m, const std::string& name, std::string* note) {
  Draw& d = m->d;
  std::string announced = d.Chance(25) ? AnotherCase(&d, name) : name;
  std::string value = announced;
  if (d.Chance(15)) value += d.Pick(std::vector<std::string>{" ", "  ", "\t", " \t "});
  std::optional<std::string> file_line = value;
  uint32_t how = d.Below(100);
  *note = "announced";
  if (how < 3) {
    file_line = d.Pick(std::vector<std::string>{"../outside/SECRET.ZIP", "DIR/INNER.ZIP",
                                                "C:" + name, "..", ".", "SUB\\" + name});
    *note = "announced by a path";
  } else if (how < 5) {
    file_line = "";
  } else if (how < 7) {
    file_line = std::nullopt;
  }
  Put tic = FileAt(&d, Put::kInbound, NextTicName(m), TicText(&d, file_line),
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
  if (m->options.xattrs && d.Chance(8)) {
    tic.dosattrib = d.Chance(50) ? "0x04" : "0x24";
    tic.note += ", system";
  }
  Add(m, tic);
  const size_t first_announcement = m->announcements.size();
  m->announcements.push_back({tic.name, ""});
  if (d.Chance(8)) {
    Put second =
        FileAt(&d, Put::kInbound, NextTicName(m), TicText(&d, file_line), "second TIC of the file");
    m->announcements.push_back({second.name, ""});
    Add(m, second);
  }
  return first_announcement;
}

// What is put under the announced name `name`: a plain file (which the
// announcements from `first_announcement` on then name), nothing, a link,
// a folder or a FIFO.  Whether it is a plain file.
bool PutAnnounced(Making* m, const std::string& name, const std::string& note,
                  size_t first_announcement) {
  Draw& d = m->d;
  uint32_t what = d.Below(100);
  const bool plain = what < 65;
  if (plain) {
    Put p = FileAt(&d, Put::kInbound, name, Content(&d), note);
    p.dosattrib = Attributes(&d, m->options.xattrs);
    if (m->read_only_source && d.Chance(30)) {
      if (m->options.xattrs && d.Chance(50))
        p.dosattrib = "0x21";
      else
        p.mode = 0444;
      p.note += ", read-only";
      m->read_only_source = false;
    }
    Add(m, p);
    m->present.push_back(name);
    for (size_t a = first_announcement; a < m->announcements.size(); ++a)
      m->announcements[a].second = name;
  } else if (what < 75) {
    // missing: the TIC is an orphan
  } else if (what < 80) {
    Add(m, LinkAt(Put::kInbound, name, "../outside/SECRET.ZIP", "link out of the inbound"));
  } else if (what < 84) {
    Add(m, LinkAt(Put::kInbound, name, "../outside/NEVER", "dangling link"));
  } else if (what < 87) {
    Add(m, LinkAt(Put::kInbound, name, "../outside/DIR", "link to a folder"));
  } else if (what < 90 && !m->present.empty()) {
    Add(m, LinkAt(Put::kInbound, name, d.Pick(m->present), "link to a file of the inbound"));
  } else if (what < 95) {
    Put p;
    p.name = name;
    p.kind = Entry::kFolder;
    p.mode = 0755;
    p.note = "folder under an announced name";
    Add(m, p);
  } else {
    Put p;
    p.name = name;
    p.kind = Entry::kFifo;
    p.note = "FIFO under an announced name";
    Add(m, p);
  }
  return plain;
}

// Now and then an earlier thing under the name `name` in the file area: a
// file, read-only or not, a link out, a dangling link, a link or a hard
// link to the source, a FIFO, a link to a folder or a folder.
void PutEarlier(Making* m, const std::string& name, bool plain) {
  Draw& d = m->d;
  if (d.Chance(30)) {
    std::string earlier = d.Chance(40) ? AnotherCase(&d, Upper(name)) : Upper(name);
    uint32_t kind = d.Below(100);
    if (kind < 50) {
      Put p = FileAt(&d, Put::kArea, earlier, "earlier " + d.Letters(d.Below(100), "xyz"),
                     "earlier file");
      if (d.Chance(30)) {
        if (m->options.xattrs && d.Chance(40))
          p.dosattrib = "0x01";
        else
          p.mode = 0444;
        p.note += ", read-only";
      }
      Add(m, p);
    } else if (kind < 70) {
      Add(m, LinkAt(Put::kArea, earlier, "../outside/SECRET.ZIP", "link out of the area"));
    } else if (kind < 80) {
      Add(m, LinkAt(Put::kArea, earlier, "../outside/NEVER", "dangling link in the area"));
    } else if (kind < 84) {
      Add(m, LinkAt(Put::kArea, earlier, "../inbound/" + name, "link to the source"));
    } else if (kind < 88 && plain) {
      Put p;
      p.where = Put::kArea;
      p.name = earlier;
      p.hard_link = "inbound/" + name;
      p.note = "hard link of the source";
      Add(m, p);
    } else if (kind < 91) {
      Put p;
      p.where = Put::kArea;
      p.name = earlier;
      p.kind = Entry::kFifo;
      p.note = "FIFO in the area";
      Add(m, p);
    } else if (kind < 94) {
      Add(m, LinkAt(Put::kArea, earlier, "../outside/DIR", "link to a folder in the area"));
    } else {
      Put p;
      p.where = Put::kArea;
      p.name = earlier;
      p.kind = Entry::kFolder;
      p.mode = 0755;
      p.note = "folder in the area";
      Add(m, p);
    }
  }
}

// One announced file: its name, its TICs, what lies under its name in the
// inbound and in the file area.
void PutAnnouncement(Making* m) {
  std::string name = FileName(&m->d, &m->used, &m->drawn, m->options);
  std::string note;
  const size_t first_announcement = PutTics(m, name, &note);
  const bool plain = PutAnnounced(m, name, note, first_announcement);
  PutEarlier(m, name, plain);
}

// The rest of the inbound: a TIC of a TIC, a file under the default
// announced name, what is no TIC, and TICs the search passes over.
void PutOthers(Making* m) {
  Draw& d = m->d;
  // A TIC that announces another TIC of the inbound, now and then.
  if (d.Chance(5) && m->tic_number > 0) {
    Add(m, FileAt(&d, Put::kInbound, "A000.TIC", TicText(&d, std::string("T000.TIC")),
                  "TIC of a TIC"));
  }
  // A file named as the default announced name: a TIC without a File line
  // announces it.
  if (d.Chance(5))
    Add(m, FileAt(&d, Put::kInbound, d.Chance(50) ? "UNKNOWN" : "unknown", "unknown bytes",
                  "default name"));

  // What is no TIC, and TICs the search passes over.
  if (d.Chance(40)) Add(m, FileAt(&d, Put::kInbound, "0001ABCD.PKT", Content(&d), "mail packet"));
  if (d.Chance(20)) Add(m, FileAt(&d, Put::kInbound, "readme.txt", "read me", "not a TIC"));
  if (d.Chance(20)) {
    std::string announced = m->present.empty() ? "HIDDEN.ZIP" : d.Pick(m->present);
    Put p =
        FileAt(&d, Put::kInbound, ".hidden.TIC", TicText(&d, announced), "hidden TIC by its name");
    Add(m, p);
  }
  if (m->options.xattrs && d.Chance(20)) {
    std::string announced = m->present.empty() ? "HIDDEN.ZIP" : d.Pick(m->present);
    Put p = FileAt(&d, Put::kInbound, "HIDDEN.TIC", TicText(&d, announced),
                   "hidden TIC by its attribute");
    p.dosattrib = d.Chance(50) ? std::string("0x02") : SambaDosAttrib(0x22);
    Add(m, p);
  }
  if (d.Chance(20)) {
    Put p = FileAt(&d, Put::kInbound, "RO.TIC",
                   TicText(&d, m->present.empty() ? std::string("NONE.ZIP") : d.Pick(m->present)),
                   "read-only TIC");
    if (m->options.xattrs && d.Chance(50))
      p.dosattrib = "0x01";
    else
      p.mode = 0444;
    Add(m, p);
  }
  if (d.Chance(15))
    Add(m, LinkAt(Put::kInbound, "LINK.TIC", "../outside/OUT.TIC", "TIC that is a link out"));
  if (d.Chance(10) && m->tic_number > 0)
    Add(m, LinkAt(Put::kInbound, "INLINK.TIC", "T000.TIC", "TIC that is a link in"));
  if (d.Chance(10))
    Add(m, LinkAt(Put::kInbound, "DANGLE.TIC", "../outside/NEVER", "dangling TIC link"));
  if (d.Chance(15)) {
    Put p;
    p.name = "DIR.TIC";
    p.kind = Entry::kFolder;
    p.mode = 0755;
    p.note = "folder the pattern matches";
    Add(m, p);
  }
  if (d.Chance(10)) {
    Put p;
    p.name = "PIPE.TIC";
    p.kind = Entry::kFifo;
    p.note = "FIFO the pattern matches";
    Add(m, p);
  }
  if (d.Chance(10))
    Add(m, LinkAt(Put::kInbound, "UP.TIC", "../outside/DIR", "TIC that is a link to a folder"));
}

// The listing: absent, or with earlier entries, a Ctrl-Z near its end or
// further off.
void PutListing(Making* m) {
  Draw& d = m->d;
  m->sc.listing_in_area = d.Chance(30);
  const Put::Where listing_folder = m->sc.listing_in_area ? Put::kArea : Put::kLists;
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
    Put p = FileAt(&d, listing_folder, kListingName, earlier, "listing");
    if (d.Chance(4)) {
      p.mode = 0444;
      p.note += ", read-only";
    }
    Add(m, p);
  } else if (listing < 63) {
    Add(m, FileAt(&d, Put::kOutside, "OLD.DIR", "an old listing\r\n", "sentinel listing"));
    Add(m,
        LinkAt(listing_folder, kListingName, "../outside/OLD.DIR", "listing that is a link out"));
  } else if (listing < 65) {
    Add(m, LinkAt(listing_folder, kListingName, "../outside/NEVER.DIR",
                  "listing that is a dangling link"));
  } else if (listing < 67) {
    Put p;
    p.where = listing_folder;
    p.name = kListingName;
    p.kind = Entry::kFolder;
    p.mode = 0755;
    p.note = "listing that is a folder";
    Add(m, p);
  } else if (listing < 70 && !m->sc.listing_in_area) {
    m->sc.listing_folder_missing = true;
  }
}

}  // namespace

Scenario MakeScenario(uint32_t seed, const ScenarioOptions& given) {
  Making m(seed);
  Draw& d = m.d;
  Scenario& sc = m.sc;
  sc.seed = seed;
  sc.pattern_case = static_cast<int>(d.Below(3));
  sc.area_relative = d.Chance(30);
  sc.area_slash = d.Chance(20);
  sc.listing_relative = d.Chance(30);
  m.options = given;
  // Targets of just 254 or 255 characters only where the area is given as
  // its whole path.
  if (sc.area_relative || sc.area_slash) m.options.area_path = 0;
  PutSentinels(&m);
  const int count = 1 + static_cast<int>(d.Below(d.Chance(20) ? 14 : 6));
  m.read_only_source = d.Chance(12);
  for (int i = 0; i < count; ++i) PutAnnouncement(&m);
  PutOthers(&m);
  PutListing(&m);
  sc.kill = d.Chance(40);
  static const std::vector<int> signals = {SIGKILL, SIGKILL, SIGKILL, SIGINT, SIGTERM, SIGHUP};
  sc.signal = d.Pick(signals);
  sc.kill_draw = static_cast<uint32_t>(d.random());
  // The options are drawn apart, so that a seed whose scenario runs plain
  // gives the scenario it gave before there were options; the history of
  // the area after them, for the same reason.
  if (given.plain) return sc;
  DrawRunOptions(&sc, &m.taken, m.announcements, m.options);
  DrawHistory(&sc, &m.taken, m.announcements, m.options);
  return sc;
}

}  // namespace testing_support
