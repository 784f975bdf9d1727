// Placeholder until the size and date fields land.
#include "tic/size_date.h"

void MakeSizeText() {}
void MakeDateText() {}
