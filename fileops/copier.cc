// Placeholder until the copier lands.
#include "fileops/fileops.h"

ShortString CopyErrorText;

bool CopyFile(ShortString, ShortString) { return false; }
