// The PCBoard DIR listing entry writer and its coloured console echo.
#ifndef VEKTIC_TIC_LISTING_H_
#define VEKTIC_TIC_LISTING_H_

#include "platform/base/short_string.h"

// Appends the entry of the file in TicRecord to the listing `listing_name`
// (created when absent), lets the listing go, and then
// echoes the entry on the console.  Any failure on the listing file ends
// the run (runtime abort): an open that fails does so before anything of
// the entry is shown, a write that fails once the entry has been shown.
// Area is used as working storage; FileName and Description are not
// changed.
void WriteListingEntry(const ShortString& listing_name);

// Cuts the next piece off `text`, a description of 46 characters or more:
// the piece goes to `piece` (at most 45 characters), `text` keeps the rest,
// which is always shorter than before.
void CutDescriptionPiece(ShortString* text, ShortString* piece);

#endif  // VEKTIC_TIC_LISTING_H_
