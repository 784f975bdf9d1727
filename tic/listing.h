// The PCBoard DIR listing entry writer and its coloured console echo.
#ifndef VEKTIC_TIC_LISTING_H_
#define VEKTIC_TIC_LISTING_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fileops/copier.h"
#include "platform/base/short_string.h"

// A listing says what the file area holds: an entry goes into it only
// once its file stands committed in the area, and a file is listed once.
// A job looks its file up in its listing (LookUpListing) and shows its
// entry (ShowListingEntry); the entry joins the group in hand with the
// job's copy (JoinEntryToGroup), and at the group's end the earlier
// entries of its file are taken out (TakeOutReplacedEntries) before the
// copies are placed, and the entries of the copies placed are written
// (WriteGroupEntries) and committed (CommitListings) before any file or
// TIC is erased.

// Which folder of the file area the entries of a listing stand for, by
// their area, so that only an entry of the job's folder counts as its
// file's.  In a run that is not routed every entry stands for the one
// folder, 0.  The run driver fills it once, before the first job.
struct ListingFolderMap {
  bool routed = false;
  std::vector<std::pair<std::string, int>> areas;  // a folded tag and its folder
  int rest = -1;  // the folder of an area that no tag names, -1 for none
};
extern ListingFolderMap ListingFolders;

// What a listing lists for a job's file: whether it has an entry of the
// writer's form that names the file, for the job's folder, and the size
// the last such entry gives.
struct ListedFile {
  bool listed = false;
  int64_t size = -1;
};

// Opens the listing `listing_name` as the job's entry will go into it
// (created when absent, held against other runs, what a power loss left at
// its end cut off with a yellow line that says so), and gives what it
// lists for the file in TicRecord in `folder`; lets it go again.  Any
// failure ends the run (runtime abort), before anything of the entry is
// shown.
ListedFile LookUpListing(const ShortString& listing_name, int folder);
// Puts the listing `listing_name` on stable storage now, with its folder
// the first time; false, with the light red line of CommitListings, when
// it cannot be committed.  For a job that erases its file on the strength
// of an entry there.
bool CommitListingNow(const ShortString& listing_name);

// Makes the entry of the file in TicRecord and echoes it on the console;
// the entry waits for JoinEntryToGroup.  Area is used as working storage;
// FileName and Description are not changed.  Cannot fail.
void ShowListingEntry();
// The entry last shown joins the group in hand as the entry of the job of
// the TIC `tic`, to go into `listing_name` once the job's copy stands;
// `folder` as for LookUpListing; `replaces` when LookUpListing found the
// file listed, so that the group's end looks for the earlier entries to
// take out.  Cannot fail.
void JoinEntryToGroup(const ShortString& tic, const ShortString& listing_name, int folder,
                      bool replaces);
// Gives up an entry shown that joined no group: its copy was never made.
// Cannot fail.
void DropUnjoinedEntry();
// True when an entry of the group in hand names the file `name` in the
// listing `listing_name`.  Cannot fail.
bool GroupListsName(const ShortString& listing_name, const ShortString& name);

// Before the group's copies are placed: in each listing where a group's
// entry replaces an earlier one, takes out the earlier entries of the
// files that the group's entries name, the listing rewritten in one step
// (a file made beside it, committed, and renamed over it) under its hold,
// every other byte kept.  The TICs of the jobs whose listing could not be
// rewritten go to `*withheld`, with one light red line for the listing.
// Cannot end the run.
void TakeOutReplacedEntries(std::vector<ShortString>* withheld);
// After the group's copies are placed: appends to each listing, under its
// hold and in job order, the entries of the jobs of `jobs` whose copy
// stands.  A listing that cannot be written is left as it was, with one
// light red line, and its jobs' entries count as not written.  Cannot end
// the run.
void WriteGroupEntries(const std::vector<GroupJob>& jobs);
// True when the entry of the job of the TIC `tic` went into its listing
// at the group's end.  Cannot fail.
bool GroupEntryWritten(const ShortString& tic);
// Lets go of the entries of the group that ended.  Cannot fail.
void ForgetGroupEntries();
// The DOS error of the first listing that could not be written or
// rewritten at a group's end since the last call, 0 for none, and that
// listing's name in `*listing_name`.  Cannot fail.
int TakeListingWriteError(ShortString* listing_name);

// Puts every listing that entries went into since the last call on
// stable storage, each once, and the first time in a run its folder too,
// so that a listing the run made keeps its name.  A listing that cannot
// be committed (the commit fails, or another file stands under its name by
// now) is shown in one light red line and noted for ListingCommitted.
// Cannot end the run.
void CommitListings();
// False when the last CommitListings could not commit the listing
// `listing_name`, named as its jobs name it; true for a listing
// committed, and one never written.  Cannot fail.
bool ListingCommitted(const ShortString& listing_name);

// Writes the entry of the file in TicRecord into `listing_name` at once,
// as a job whose copy stands gets it at the group's end, and commits the
// listing; for tests of the entry's form.  Ends the run as LookUpListing.
void WriteListingEntryForTesting(const ShortString& listing_name);

// Cuts the next piece off `text`, a description of 46 characters or more:
// the piece goes to `piece` (at most 45 characters), `text` keeps the rest,
// which is always shorter than before.
void CutDescriptionPiece(ShortString* text, ShortString* piece);

#endif  // VEKTIC_TIC_LISTING_H_
