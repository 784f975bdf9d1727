// The options of a scenario, drawn apart from the rest of it so that a
// seed whose scenario runs plain gives the scenario it gave before there
// were options: an areas file with its folders and listings, the Size and
// Crc lines that --verify compares, the TICs' ages for --orphan-age.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "testing/whole_run_draw.h"

namespace testing_support {

Put* FindPut(Scenario* sc, Put::Where where, const std::string& name) {
  for (Put& p : sc->puts) {
    if (p.where == where && p.name == name) return &p;
  }
  return nullptr;
}

namespace {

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
void DrawAreas(Draw* m, Scenario* sc, std::set<std::pair<int, std::string>>* taken,
               bool mixed_spellings) {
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
  // Each folder and listing is named one way on every line that names it,
  // but with `mixed_spellings`, where each line spells its own.
  std::map<std::string, std::string> spellings;
  auto path = [m, &spellings, mixed_spellings](const std::string& name, bool folder_path) {
    auto spelled = spellings.find(name);
    if (!mixed_spellings && spelled != spellings.end()) return spelled->second;
    std::string text = m->Chance(30) ? "../" + name : "@ROOT@/" + name;
    if (folder_path && m->Chance(15)) text += m->Chance(50) ? "/" : "\\";
    spellings[name] = text;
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
  // The lines in a drawn order, and the routes in the order of their lines.
  std::vector<size_t> order(lines.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), m->random);
  const std::vector<std::string> drawn_lines = lines;
  const std::vector<Route> drawn_routes = sc->routes;
  for (size_t i = 0; i < order.size(); ++i) {
    lines[i] = drawn_lines[order[i]];
    sc->routes[i] = drawn_routes[order[i]];
  }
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

}  // namespace

// The options of a scenario: a plain run in a share of them, else
// routed, checked, with an orphan age, or several of these, in any order.
void DrawRunOptions(Scenario* sc, std::set<std::pair<int, std::string>>* taken,
                    const std::vector<std::pair<std::string, std::string>>& announcements,
                    const ScenarioOptions& options) {
  Draw m(sc->seed ^ 0x9E3779B9u);
  if (m.Chance(40)) return;
  sc->routed = m.Chance(55);
  sc->verify = m.Chance(45);
  const bool aged = m.Chance(45) || (!sc->routed && !sc->verify);
  std::vector<std::vector<std::string>> words;
  if (sc->routed) {
    // Half the areas files spell a folder or a listing in more than one
    // way, drawn apart so that the areas file's own draws stay as they are.
    const bool mixed = options.mixed_spellings || Draw(sc->seed ^ 0x85EBCA6Bu).Chance(50);
    DrawAreas(&m, sc, taken, mixed);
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

}  // namespace testing_support
