#include "testing/whole_run_check.h"

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testing/whole_run_listing.h"

namespace testing_support {

namespace {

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

// The folder under the root of the file area an entry of `area` names its
// file in ("" for a plain run's); false for an area no route takes, or a
// folder that two listings share.
bool FolderOfArea(const std::vector<Route>& routes, bool routed, const std::string& area,
                  std::string* folder) {
  folder->clear();
  if (!routed) return true;
  const Route* route = RouteOf(routes, area);
  if (route == nullptr) return false;
  for (const Route& other : routes) {
    if (other.folder == route->folder && other.listing != route->listing) return false;
  }
  *folder = route->folder;
  return true;
}

// Where in `listing` what vektic appended to `laid` begins: `listing` is
// `laid` (or `laid` cut at its Ctrl-Z) with some of its entries taken
// out, then what was appended; npos where it is not.
size_t AppendedFrom(const std::string& laid, const std::string& listing) {
  for (const std::string& start : {laid, CutAtCtrlZ(laid)}) {
    size_t at = 0;
    size_t from = 0;
    bool whole = true;
    for (const ListedEntry& e : EntriesOf(start)) {
      const std::string before = start.substr(from, e.begin - from);
      const std::string entry = start.substr(e.begin, e.end - e.begin);
      if (listing.compare(at, before.size(), before) != 0) whole = false;
      at += before.size();
      if (whole && listing.compare(at, entry.size(), entry) == 0) at += entry.size();
      from = e.end;
    }
    const std::string rest = start.substr(from);
    if (whole && listing.compare(at, rest.size(), rest) == 0) return at + rest.size();
  }
  return std::string::npos;
}

// Where the entry `entry` of vektic's breaks its listing: the file it
// names is not in `area`, or has another size, or another entry of
// `entries` names it too.
std::string EntryFault(const std::string& label, const ListedEntry& entry,
                       const std::vector<ListedEntry>& entries, const FolderState& area,
                       const std::vector<Route>& routes, bool routed) {
  std::string folder;
  if (!FolderOfArea(routes, routed, entry.area, &folder)) return "";
  const std::string what = label + ": the entry of " + Printable(entry.file, 60) + " (" +
                           std::to_string(entry.size) + " bytes)";
  std::string name = Upper(entry.file);
  if (!area.count(name)) {
    name.clear();
    for (const auto& [file, e] : area) {
      if (name.empty() && SameIgnoringCase(file, entry.file)) name = file;
    }
  }
  if (name.empty()) return what + " names no file of its area";
  const Entry& file = area.at(name);
  if (file.kind != Entry::kFile || file.bytes.size() != entry.size)
    return what + " names " + Printable(name, 60) + ", a " + KindName(file.kind) + " of " +
           std::to_string(file.bytes.size()) + " bytes";
  for (const ListedEntry& other : entries) {
    std::string other_folder;
    if (other.begin == entry.begin || !SameIgnoringCase(other.file, entry.file) ||
        !FolderOfArea(routes, routed, other.area, &other_folder) || other_folder != folder)
      continue;
    return what + " and the one at byte " + std::to_string(other.begin) + " name the same file";
  }
  return "";
}

// The area of a plain run ("") or the routed folder `folder`.
const FolderState& AreaAt(const RunState& state, const std::string& folder) {
  static const FolderState kNone;
  if (folder.empty()) return state.area;
  auto area = state.areas.find(folder);
  return area == state.areas.end() ? kNone : area->second;
}

// Whether the earlier entry `entry` of `listing` stood in `laid` too and
// named its file rightly there, among the entries `earlier` of `laid` and
// in the area `area` as it was laid out.
bool RightBefore(const std::string& label, const ListedEntry& entry, const std::string& listing,
                 const std::string& laid, const std::vector<ListedEntry>& earlier,
                 const FolderState& area, const std::vector<Route>& routes, bool routed) {
  const std::string bytes = listing.substr(entry.begin, entry.end - entry.begin);
  for (const ListedEntry& then : earlier) {
    if (laid.compare(then.begin, then.end - then.begin, bytes) == 0)
      return EntryFault(label, then, earlier, area, routes, routed).empty();
  }
  return false;
}

}  // namespace

std::string CheckListedFiles(const RunState& laid, const RunState& after,
                             const std::vector<Route>& routes, bool routed) {
  const auto was = ListingsOf(laid);
  for (const auto& [name, listing] : ListingsOf(after)) {
    if (!listing) continue;
    const std::string label = name.empty() ? std::string("the listing") : "the listing " + name;
    auto then = was.find(name);
    const std::string before = then == was.end() ? "" : then->second.value_or("");
    const size_t appended = AppendedFrom(before, *listing);
    if (appended == std::string::npos)
      return label + ": a line that is not vektic's changed: \"" + Printable(*listing, 200) +
             "\" where it was \"" + Printable(before, 200) + "\"";
    const std::vector<ListedEntry> entries = EntriesOf(*listing);
    const std::vector<ListedEntry> earlier = EntriesOf(before);
    for (const ListedEntry& entry : entries) {
      std::string folder;
      if (!FolderOfArea(routes, routed, entry.area, &folder)) continue;
      // An earlier entry is held to it only where it named its file
      // rightly when the scenario was laid out.
      if (entry.begin < appended && !RightBefore(label, entry, *listing, before, earlier,
                                                 AreaAt(laid, folder), routes, routed))
        continue;
      std::string fault = EntryFault(label, entry, entries, AreaAt(after, folder), routes, routed);
      if (!fault.empty()) return fault;
    }
  }
  return "";
}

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
