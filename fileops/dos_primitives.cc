// Placeholder until the primitives land.
#include "fileops/fileops.h"

bool FileExists(ShortString) { return false; }
void UpperCaseText(ShortString&) {}
DosHandle DosCreate(ShortString) { return -1; }
DosHandle DosOpen(ShortString, uint8_t) { return -1; }
uint16_t DosRead(DosHandle, void*, uint16_t) { return 0; }
uint16_t DosWrite(DosHandle, const void*, uint16_t) { return 0; }
void DosSeek(DosHandle, uint8_t, int64_t) {}
int64_t DosTell(DosHandle) { return -1; }
int64_t DosFileSize(DosHandle) { return -1; }
void DosClose(DosHandle) {}
void EraseFile(ShortString) {}
bool IsDirectory(ShortString) { return false; }
