// Placeholder until the listing writer lands.
#include "tic/listing.h"

void WriteListingEntry() {}
void CutDescriptionPiece(ShortString* text, ShortString* piece) { *piece = *text; *text = ShortString(); }
