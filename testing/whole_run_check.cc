#include "testing/whole_run_check.h"

#include <cstdio>
#include <optional>
#include <set>
#include <string>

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
