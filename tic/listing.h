// The PCBoard DIR listing entry writer and its coloured console echo.
#ifndef VEKTIC_TIC_LISTING_H_
#define VEKTIC_TIC_LISTING_H_

#include "platform/base/short_string.h"

// Appends the entry of the file in TicRecord to the listing `listing_name`
// (created when absent), lets the listing go, and then
// echoes the entry on the console.  What a power loss left at the end of
// the listing (a run of NUL bytes) is cut off first, with a yellow line
// that says so.  The entry is on stable storage only once CommitListings
// has committed the listing.  Any failure on the listing file ends
// the run (runtime abort): an open that fails does so before anything of
// the entry is shown, a write that fails once the entry has been shown.
// Area is used as working storage; FileName and Description are not
// changed.
void WriteListingEntry(const ShortString& listing_name);

// Puts every listing that an entry went into since the last call on
// stable storage, each once, and the first time in a run its folder too,
// so that a listing the run made keeps its name.  A listing that cannot
// be committed (the commit fails, or another file stands under its name by
// now) is shown in one light red line and noted for ListingCommitted.
// Cannot end the run.
void CommitListings();
// False when the last CommitListings could not commit the listing
// `listing_name`, named as WriteListingEntry was given it; true for a
// listing committed, and one never written.  Cannot fail.
bool ListingCommitted(const ShortString& listing_name);

// Cuts the next piece off `text`, a description of 46 characters or more:
// the piece goes to `piece` (at most 45 characters), `text` keeps the rest,
// which is always shorter than before.
void CutDescriptionPiece(ShortString* text, ShortString* piece);

#endif  // VEKTIC_TIC_LISTING_H_
