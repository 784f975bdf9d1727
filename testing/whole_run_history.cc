// The history of a scenario's file areas, drawn apart from the rest of it
// so that a seed whose scenario runs plain gives the scenario it gave
// before: what earlier runs listed, with the files they left in the area
// or without them; a sysop's own lines in the listings; a file area on a
// small disk that a copy may not fit; and what a mailer brings once the
// first run is over.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/test_support.h"
#include "testing/whole_run_draw.h"
#include "testing/whole_run_listing.h"
#include "testing/whole_run_model.h"

namespace testing_support {

namespace {

constexpr int64_t kPage = 4096;

// The draws of the history, and the scenario they add to.
struct History {
  History(Scenario* scenario, Taken* things, uint32_t seed)
      : sc(scenario), taken(things), d(seed) {}
  Scenario* sc;
  Taken* taken;
  Draw d;
  int tic_number = 0;
};

// Puts `p`, unless a thing is already put under its name.
void Add(History* h, Put p) {
  if (h->taken->insert({p.where, p.name}).second) h->sc->puts.push_back(std::move(p));
}

// An announced plain file of the inbound, its TIC as a job reads it, and
// where a job puts its copy and its entry.
struct Announced {
  std::string tic;
  TicFields fields;
  std::string name;     // the file's name in the inbound
  std::string bytes;    // and its bytes
  std::string folder;   // the file folder under the root
  std::string listing;  // the listing's path under the root
};

// The folder and the listing under the root that a TIC of `area` goes to.
bool TargetOf(const Scenario& sc, const std::string& area, std::string* folder,
              std::string* listing) {
  if (!sc.routed) {
    *folder = "files";
    *listing = std::string(sc.listing_in_area ? "files/" : "lists/") + kListingName;
    return !sc.listing_folder_missing;
  }
  const Route* route = RouteOf(sc.routes, area);
  if (route == nullptr) return false;
  *folder = route->folder;
  *listing = route->listing;
  return true;
}

// The announced plain files of the inbound, each with its first TIC.
std::vector<Announced> AnnouncedFiles(
    History* h, const std::vector<std::pair<std::string, std::string>>& announcements) {
  std::vector<Announced> files;
  for (const auto& [tic_name, file_name] : announcements) {
    if (file_name.empty()) continue;
    Put* tic = FindPut(h->sc, Put::kInbound, tic_name);
    Put* file = FindPut(h->sc, Put::kInbound, file_name);
    if (tic == nullptr || file == nullptr || file->kind != Entry::kFile) continue;
    Announced a;
    a.tic = tic_name;
    a.fields = ReadTic(tic->bytes);
    a.name = file_name;
    a.bytes = file->bytes;
    if (!SameIgnoringCase(a.fields.file, file_name)) continue;
    if (!TargetOf(*h->sc, a.fields.area, &a.folder, &a.listing)) continue;
    bool seen = false;
    for (const Announced& other : files) seen = seen || other.name == file_name;
    if (!seen) files.push_back(a);
  }
  return files;
}

// Where a thing under `path` (a path under the root) is put: the file
// area and the lists folder by their own places, the rest under the root.
std::pair<Put::Where, std::string> PlaceOf(const std::string& path) {
  if (path.starts_with("files/")) return {Put::kArea, path.substr(6)};
  if (path == std::string("lists/") + kListingName) return {Put::kLists, kListingName};
  return {Put::kRoot, path};
}

// The put of the listing `listing` as a plain file, made empty where the
// scenario has none; nullptr where something else stands there.
Put* ListingPut(History* h, const std::string& listing) {
  const auto [where, name] = PlaceOf(listing);
  Put* p = FindPut(h->sc, where, name);
  if (p == nullptr) {
    Put made;
    made.where = where;
    made.name = name;
    made.note = "listing";
    Add(h, made);
    p = FindPut(h->sc, where, name);
  }
  return p != nullptr && p->kind == Entry::kFile && p->hard_link.empty() ? p : nullptr;
}

// A date of an earlier entry, MM-DD-YY, in the last years of the century.
std::string PastDate(Draw* d) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u-%02u-%02u", 1 + d->Below(12), 1 + d->Below(28),
                90 + d->Below(10));
  return text;
}

// An earlier entry, as vektic wrote it, for `file` of `size` bytes.
std::string EarlierEntry(Draw* d, const Announced& a, const std::string& file, uint64_t size) {
  static const std::vector<std::string> descriptions = {
      ".Nodelist for zone two", ".An earlier release",
      ".PCBoard utilities with all the changes since the last issue, and a list of new systems",
      "<Description Unavailable>"};
  std::string entry;
  std::vector<std::string> console;
  EntryLines({file, a.fields.area, d->Pick(descriptions), size, PastDate(d)}, &entry, &console);
  return entry;
}

// Puts `entry` into the listing `p` where a run leaves its entries: at the
// end, before a Ctrl-Z and what follows it.
void InsertEntry(Put* p, const std::string& entry) {
  const size_t mark = p->bytes.find('\x1a');
  p->bytes.insert(mark == std::string::npos ? p->bytes.size() : mark, entry);
}

// The file under the copy's name in the announced file's folder, made
// with `bytes` (another case of the name now and then), or the plain file
// that stands there already given them; nullptr where something else
// stands there.
Put* AreaFile(History* h, const Announced& a, const std::string& bytes, const std::string& note) {
  const std::string prefix = a.folder == "files" ? "" : a.folder + "/";
  const Put::Where where = a.folder == "files" ? Put::kArea : Put::kRoot;
  for (Put& p : h->sc->puts) {
    if (p.where != where || !p.name.starts_with(prefix) ||
        !SameIgnoringCase(p.name.substr(prefix.size()), a.name))
      continue;
    if (p.kind != Entry::kFile || !p.hard_link.empty()) return nullptr;
    p.bytes = bytes;
    p.note += ", " + note;
    return &p;
  }
  const std::string name = Upper(a.name);
  Put p;
  p.where = where;
  p.name = prefix + (h->d.Chance(25) ? AnotherCase(&h->d, name) : name);
  p.bytes = bytes;
  p.mtime_ns = (int64_t{946684800} + h->d.Below(700000000)) * 1000000000;
  p.note = note;
  Add(h, p);
  return FindPut(h->sc, where, p.name);
}

// Bytes other than `bytes`: of the same length, or of another one.
std::string OtherBytes(Draw* d, const std::string& bytes, bool same_length) {
  if (same_length && !bytes.empty()) {
    std::string other = bytes;
    other[d->Below(static_cast<uint32_t>(other.size()))] ^= 0x20;
    return other;
  }
  return "an earlier release " + d->Letters(d->Below(300), "abcdefgh \r\n");
}

// What an earlier run left of one announced file: its entry (or two, or a
// sysop's line instead), and the file in the area with the same bytes
// (sent again), with other ones (an update), or none.
void PutListedFile(History* h, const Announced& a) {
  Draw& d = h->d;
  Put* listing = ListingPut(h, a.listing);
  if (listing == nullptr) return;
  const std::string& bytes = a.bytes;
  const std::string listed = d.Chance(30) ? AnotherCase(&d, a.fields.file) : a.fields.file;
  const uint32_t kind = d.Below(100);
  std::string area_bytes = bytes;
  std::string entries;
  std::string note;
  if (kind < 35) {
    note = "listed with these bytes: sent again";
    entries = EarlierEntry(&d, a, listed, bytes.size());
  } else if (kind < 60) {
    area_bytes = OtherBytes(&d, bytes, d.Chance(25));
    note = "listed with other bytes: an update";
    entries = EarlierEntry(&d, a, listed, area_bytes.size());
  } else if (kind < 70) {
    note = "listed with another size";
    entries = EarlierEntry(&d, a, listed, bytes.size() + 1 + d.Below(9));
  } else if (kind < 78) {
    note = "listed, not in the area";
    entries = EarlierEntry(&d, a, listed, bytes.size());
  } else if (kind < 90) {
    note = "listed twice, the last entry ";
    const bool last_right = d.Chance(50);
    const std::string right = EarlierEntry(&d, a, listed, bytes.size());
    const std::string wrong = EarlierEntry(&d, a, a.fields.file, bytes.size() + 100);
    entries = last_right ? wrong + right : right + wrong;
    note += last_right ? "right" : "with another size";
  } else {
    note = "named by a sysop's line of its own";
    entries = listed + "   " + std::to_string(bytes.size()) + "  kept by hand\r\n";
  }
  InsertEntry(listing, entries);
  listing->note += ", an entry for " + Printable(a.fields.file, 30);
  if (note == "listed, not in the area") return;
  AreaFile(h, a, area_bytes, note);
}

// A sysop's own lines: a header at the top of the listing, now and then a
// line between its entries.
void PutSysopLines(History* h, const std::string& listing_path) {
  Draw& d = h->d;
  Put* listing = ListingPut(h, listing_path);
  if (listing == nullptr) return;
  static const std::vector<std::string> headers = {
      "                    Files received from FidoNet\r\n"
      "==============================================================================\r\n",
      "Filename       Size      Date    Description\r\n"
      "-------------- -------   --------  -------------------------------------------\r\n\r\n",
      "\r\n"};
  listing->bytes.insert(0, d.Pick(headers));
  listing->note += ", a sysop's header";
  if (!d.Chance(40)) return;
  static const std::vector<std::string> lines = {
      "--- the uplink changed on 02-02-99 ---\r\n",
      std::string(31, ' ') + "| a line the sysop wrote\r\n",
      "NOTE.TXT          12  01-01-99  a line in the form of an entry, without its area\r\n"};
  std::vector<size_t> places = {listing->bytes.size()};
  for (const ListedEntry& entry : EntriesOf(listing->bytes)) places.push_back(entry.end);
  const size_t mark = listing->bytes.find('\x1a');
  size_t at = d.Pick(places);
  if (mark != std::string::npos && at > mark) at = mark;
  listing->bytes.insert(at, d.Pick(lines));
  listing->note += " and a line among its entries";
}

// The room that a put of the file area takes on a disk of pages.
int64_t RoomOf(const Put& p) {
  if (p.kind == Entry::kFile) return (static_cast<int64_t>(p.bytes.size()) + kPage - 1) & -kPage;
  if (p.kind == Entry::kLink) return p.target.size() + 1 > 128 ? kPage : 0;
  return 0;
}

// The file area on a small disk, where no listing lies in it: the room it
// leaves is none, about one announced file's, or some more.  A hard link
// cannot reach it from the inbound: it is a copy there.
void PutSmallDisk(History* h, const std::vector<Announced>& files) {
  Scenario& sc = *h->sc;
  Draw& d = h->d;
  for (const std::string& listing : sc.listings) {
    if (listing.starts_with("files/")) return;
  }
  if (!sc.routed && sc.listing_in_area) return;
  int64_t used = 0;
  for (Put& p : sc.puts) {
    if (p.where != Put::kArea) continue;
    if (!p.hard_link.empty()) {
      const Put* source = FindPut(h->sc, Put::kInbound, p.hard_link.substr(8));
      p.bytes = source != nullptr ? source->bytes : "";
      p.hard_link.clear();
      p.note = "copy of the source";
    }
    used += RoomOf(p);
  }
  Put filler;
  filler.where = Put::kArea;
  filler.name = "FILLER.DAT";
  filler.bytes = std::string(kPage * (1 + d.Below(32)), 'f');
  filler.note = "a sysop's file that takes room";
  used += RoomOf(filler);
  Add(h, filler);
  int64_t room = 0;
  const int64_t one = files.empty() ? 0 : static_cast<int64_t>(d.Pick(files).bytes.size());
  switch (d.Below(5)) {
    case 0:
      break;  // full
    case 1:
      room = (one + kPage - 1) & -kPage;  // just the room for one
      break;
    case 2:
      room = std::max<int64_t>(0, ((one + kPage - 1) & -kPage) - kPage);  // a page short
      break;
    case 3:
      room = kPage * (1 + d.Below(16));
      break;
    default:
      room = kPage * d.Below(512);
      break;
  }
  sc.area_disk = static_cast<uint64_t>(used + room);
}

// The lists folder on a small disk with no room, or a page, beside the
// listings there: an entry goes in only where its listing's last page
// holds it.  A run given a signal there would end otherwise, so none is.
void PutListsDisk(History* h) {
  Scenario& sc = *h->sc;
  bool in_lists = !sc.routed && !sc.listing_in_area && !sc.listing_folder_missing;
  for (const std::string& listing : sc.listings)
    in_lists = in_lists || listing.starts_with("lists/");
  if (!in_lists) return;
  int64_t used = 0;
  for (const Put& p : sc.puts) {
    if (p.where == Put::kLists || (p.where == Put::kRoot && p.name.starts_with("lists/")))
      used += RoomOf(p);
  }
  Put filler;
  filler.where = Put::kLists;
  filler.name = "FILLER.DAT";
  filler.bytes = std::string(kPage * (1 + h->d.Below(4)), 'f');
  filler.note = "what else the disk holds";
  used += RoomOf(filler);
  Add(h, filler);
  sc.lists_disk = static_cast<uint64_t>(used + (h->d.Chance(30) ? kPage : 0));
  sc.kill = false;
  sc.later_kill = false;
}

// A clean TIC for `file` in `area`, with right Size and Crc lines for a
// checked run.
std::string DeliveredTic(const Scenario& sc, const std::string& area, const std::string& file,
                         const std::string& bytes) {
  std::string text = "Area " + area + "\r\nOrigin 2:5020/1\r\nFrom 2:5020/1\r\nFile " + file +
                     "\r\nDesc sent again by the uplink\r\n";
  if (sc.verify)
    text += "Size " + std::to_string(bytes.size()) + "\r\nCrc " + Hex(Crc32(bytes)) + "\r\n";
  return text;
}

// A TIC and its file that the mailer brings: the file of `a` again, with
// other bytes, or under another case of its name, into the inbound of the
// scenario (`later`) or into its first delivery.
void PutDelivery(History* h, const Announced& a, bool later) {
  Draw& d = h->d;
  std::string name = a.name;
  std::string bytes = a.bytes;
  std::string note = "sent again";
  const uint32_t kind = d.Below(100);
  if (kind >= 40 && kind < 70) {
    bytes = OtherBytes(&d, bytes, d.Chance(30));
    note = "updated";
  } else if (kind >= 70) {
    name = AnotherCase(&d, name);
    if (name == a.name || h->taken->count({Put::kInbound, name})) return;
    if (kind >= 85) bytes = OtherBytes(&d, bytes, false);
    note = kind >= 85 ? "a case twin with other bytes" : "a case twin with the same bytes";
  }
  char stem[16];
  std::snprintf(stem, sizeof stem, "%s%03d.TIC", later ? "R" : "S", h->tic_number++);
  Put tic;
  tic.name = stem;
  tic.bytes = DeliveredTic(*h->sc, a.fields.area, name, bytes);
  tic.note = "TIC of " + Printable(name, 30) + ", " + note;
  Put file;
  file.name = name;
  file.bytes = bytes;
  file.note = note;
  if (later) {
    h->sc->later.push_back(tic);
    h->sc->later.push_back(file);
    return;
  }
  if (name == a.name) return;  // already there
  Add(h, tic);
  Add(h, file);
}

// Whether the mailer brings anything once the first run is over, and
// whether the run after that is killed.
void PutLaterDeliveries(History* h, const std::vector<Announced>& files) {
  Draw& d = h->d;
  for (uint32_t i = 0, n = 1 + d.Below(3); i < n && !files.empty(); ++i)
    PutDelivery(h, d.Pick(files), true);
  static const std::vector<int> signals = {SIGKILL, SIGKILL, SIGKILL, SIGINT, SIGTERM, SIGHUP};
  h->sc->later_kill = !h->sc->later.empty() && d.Chance(40);
  h->sc->later_signal = d.Pick(signals);
  h->sc->later_kill_draw = static_cast<uint32_t>(d.random());
}

}  // namespace

void DrawHistory(Scenario* sc, Taken* taken,
                 const std::vector<std::pair<std::string, std::string>>& announcements,
                 const ScenarioOptions& options) {
  (void)options;
  History h(sc, taken, sc->seed ^ 0x5BD1E995u);
  Draw& d = h.d;
  if (d.Chance(30)) return;
  const std::vector<Announced> files = AnnouncedFiles(&h, announcements);
  for (const Announced& a : files) {
    if (d.Chance(40)) PutListedFile(&h, a);
  }
  // The same file twice in one delivery, its name in two cases.
  for (const Announced& a : files) {
    if (d.Chance(10)) PutDelivery(&h, a, false);
  }
  if (d.Chance(40)) {
    std::vector<std::string> listings = sc->listings;
    if (!sc->routed)
      listings = {std::string(sc->listing_in_area ? "files/" : "lists/") + kListingName};
    for (const std::string& listing : listings) {
      if (!sc->listing_folder_missing && d.Chance(70)) PutSysopLines(&h, listing);
    }
  }
  if (d.Chance(25)) PutSmallDisk(&h, files);
  if (d.Chance(30)) PutLaterDeliveries(&h, files);
  if (d.Chance(10)) PutListsDisk(&h);
}

}  // namespace testing_support
