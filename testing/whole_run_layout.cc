// A scenario on the disk: its things put under the folders of a layout,
// the run's arguments there, and the state of the folders as the model
// reads it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/test_support.h"
#include "testing/whole_run_scenario.h"

namespace testing_support {

namespace {

// One line of Describe's text for `put`. The folder names stand in the order of Put::Where, which
// indexes them, and PutThing keeps a table in the same order: a new place needs an entry in both.
// The last is empty because a root put's name is already a path under the root.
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

// Puts `p` under its folder of `layout`.
void PutThing(const Put& p, const Layout& layout) {
  // Indexed by Put::Where, as the table in Line is.
  const std::string folders[] = {layout.inbound(), layout.area(), layout.lists(), layout.outside(),
                                 layout.root};
  std::string path = folders[p.where] + "/" + p.name;
  switch (p.kind) {
    case Entry::kFile:
      // The source is a path under the root and must be put before its link. Both names share one
      // inode, so the link's own bytes, mode and time are left unused.
      if (!p.hard_link.empty()) {
        if (link((layout.root + "/" + p.hard_link).c_str(), path.c_str()) != 0)
          ADD_FAILURE() << "link " << path;
        break;
      }
      // Only a root put has its root marks replaced; elsewhere the bytes land exactly as the
      // scenario holds them.
      WriteFile(path, p.where == Put::kRoot ? AtRoot(p.bytes, layout) : p.bytes);
      if (p.dosattrib) SetDosAttrib(path, *p.dosattrib);
      // A time of 0 without mtime_from_now leaves the time of the write. With it, mtime_ns is an
      // offset from the clock: -60000000000 is a minute ago. This follows the write, which would
      // set the time anew.
      if (p.mtime_ns != 0 || p.mtime_from_now) {
        int64_t mtime_ns = p.mtime_ns;
        if (p.mtime_from_now) {
          timespec now;
          clock_gettime(CLOCK_REALTIME, &now);
          mtime_ns += int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
        }
        // Access and modification time alike, split into seconds and nanoseconds: 1500000000
        // becomes 1 and 500000000. The time must not be negative, since the remainder would be too
        // and utimensat refuses that.
        timespec times[2] = {{mtime_ns / 1000000000, mtime_ns % 1000000000},
                             {mtime_ns / 1000000000, mtime_ns % 1000000000}};
        if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) ADD_FAILURE() << "utimensat " << path;
      }
      // Last, so that a mode without write permission cannot hinder the steps before it; a chmod
      // leaves the modification time alone.
      if (chmod(path.c_str(), p.mode) != 0) ADD_FAILURE() << "chmod " << path;
      break;
    case Entry::kFolder:
      MakeFolder(path);
      break;
    case Entry::kLink:
      // The target goes in as it stands, with no root mark replaced; it need not exist, and a
      // relative one counts from the link's own folder.
      if (symlink(p.target.c_str(), path.c_str()) != 0) ADD_FAILURE() << "symlink " << path;
      break;
    case Entry::kFifo:
      if (mkfifo(path.c_str(), 0644) != 0) ADD_FAILURE() << "mkfifo " << path;
      break;
    case Entry::kOther:
      break;
  }
}

// The free bytes of the small disk mounted on `folder` of `layout`; -1
// where the folder is no mount of its own.
int64_t RoomOn(const Layout& layout, const std::string& folder) {
  struct stat mounted, root;
  // A folder on the same device as the root has no disk of its own.
  if (stat(folder.c_str(), &mounted) != 0 || stat(layout.root.c_str(), &root) != 0 ||
      mounted.st_dev == root.st_dev)
    return -1;
  struct statvfs space;
  if (statvfs(folder.c_str(), &space) != 0) return -1;
  // Blocks open to an unprivileged process, in units of f_frsize: 3 free blocks of 4096 give
  // 12288.
  return static_cast<int64_t>(space.f_bavail * space.f_frsize);
}

}  // namespace

// The four folders come first, then the puts in the scenario's order, so a folder or a link's
// source has to stand before what needs it.
void LayOut(const Scenario& scenario, const Layout& layout) {
  for (const std::string& folder :
       {layout.inbound(), layout.area(), layout.outside(), layout.lists()})
    MakeFolder(folder);
  for (const Put& p : scenario.puts) PutThing(p, layout);
}

// For use once the first run is over, on the folders LayOut made. The unlink may find nothing,
// which is fine; where it does remove a name, other hard links to the old file keep their bytes.
void LayOutLater(const Scenario& scenario, const Layout& layout) {
  for (const Put& p : scenario.later) {
    // A mailer's new file takes the place of one of its name.
    if (p.where == Put::kInbound) unlink((layout.inbound() + "/" + p.name).c_str());
    PutThing(p, layout);
  }
}

std::string Describe(const Scenario& scenario) {
  // With ".." as the root, the arguments read as seen from inbound/, whatever folder the scenario
  // really lies in.
  Layout relative{".."};
  std::string text = "scenario of seed " + std::to_string(scenario.seed) + ": vektic";
  for (const std::string& arg : RunArguments(scenario, relative)) text += " '" + arg + "'";
  text += std::string(" in inbound/ (.. the scenario's folder)") +
          (scenario.kill ? std::string(", the first run gets ") + strsignal(scenario.signal) : "") +
          "\n";
  for (const Put& p : scenario.puts) text += "  " + Line(p) + "\n";
  if (scenario.area_disk > 0)
    text += "  files/ on a small disk of " + std::to_string(scenario.area_disk) + " bytes\n";
  if (scenario.lists_disk > 0)
    text += "  lists/ on a small disk of " + std::to_string(scenario.lists_disk) + " bytes\n";
  if (!scenario.later.empty())
    text += std::string("  then, once the first run is over") +
            (scenario.later_kill
                 ? std::string(" (the next run gets ") + strsignal(scenario.later_signal) + ")"
                 : "") +
            ":\n";
  for (const Put& p : scenario.later) text += "    " + Line(p) + "\n";
  return text;
}

// The listing of a run that is not routed; with its folder missing, the path leads through a
// MISSING folder under the area or the lists folder.
std::string ListingPath(const Scenario& scenario, const Layout& layout) {
  return (scenario.listing_in_area ? layout.area() : layout.lists()) +
         (scenario.listing_folder_missing ? "/MISSING/" : "/") + kListingName;
}

std::string AtRoot(std::string text, const Layout& layout) {
  static const std::string kRootMark = "@ROOT@";
  // The search goes on behind the root just put in, so a root that itself holds the mark cannot
  // loop. With root "/tmp/x", "@ROOT@/files" becomes "/tmp/x/files" and the next search starts at
  // 6.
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
  // A routed run is given neither area nor listing as arguments.
  if (scenario.routed) return args;
  std::string area = scenario.area_relative ? "../files" : layout.area();
  if (scenario.area_slash) area += "/";
  std::string listing = ListingPath(scenario, layout);
  // Swaps the root at the path's start for "..", so "/tmp/x/lists/NAME" becomes "../lists/NAME".
  // Like "../files", it holds only for a run started in the inbound.
  if (scenario.listing_relative) listing = ".." + listing.substr(layout.root.size());
  args.push_back(area);
  args.push_back(listing);
  return args;
}

// Routed scenarios fill `areas` and `listings` by path under the root, the others `area` with
// `listing` or `listing_folder`. A listing inside an area is taken out of that area's snapshot, so
// it counts once.
RunState StateOf(const Scenario& scenario, const Layout& layout) {
  RunState state;
  state.inbound = Snapshot(layout.inbound());
  state.area_room = RoomOn(layout, layout.area());
  state.lists_room = RoomOn(layout, layout.lists());
  if (scenario.routed) {
    for (const std::string& folder : scenario.folders) {
      FolderState& area = state.areas[folder];
      area = Snapshot(layout.root + "/" + folder);
      for (const std::string& listing : scenario.listings) {
        // The names in a snapshot are relative to its folder, hence the cut; erasing a listing
        // that is not there does nothing.
        if (listing.starts_with(folder + "/")) area.erase(listing.substr(folder.size() + 1));
      }
    }
    for (const std::string& listing : scenario.listings) {
      // The key is made before the lstat, so a listing that does not exist still appears, without
      // an entry.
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
    // Here only the presence of the folder is recorded, and `listing` stays unset.
    state.listing_folder = PathExists(layout.lists() + "/MISSING");
  } else {
    // Other things in the lists folder, such as a filler file, do not enter the state.
    FolderState lists = Snapshot(layout.lists());
    auto it = lists.find(kListingName);
    if (it != lists.end()) state.listing = it->second;
  }
  return state;
}

}  // namespace testing_support
