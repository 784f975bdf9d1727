// The values that the DOS file services pass: handles, open modes, seek
// methods, file times and identities.  Plain values, with no service of
// their own.
#ifndef VEKTIC_PLATFORM_DOS_DOS_TYPES_H_
#define VEKTIC_PLATFORM_DOS_DOS_TYPES_H_

#include <cstdint>

namespace dos {

// A DOS handle; -1 stands for no handle.
using Handle = int16_t;
constexpr Handle kNoHandle = -1;

// Open-mode byte: bits 0-2 access, bits 4-6 sharing, bit 7 no inheritance.
enum OpenAccess : uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };
enum OpenSharing : uint8_t {
  kShareCompat = 0x00,
  kDenyReadWrite = 0x10,
  kDenyWrite = 0x20,
  kDenyRead = 0x30,
  kDenyNone = 0x40,
};
constexpr uint8_t kNoInherit = 0x80;

// The open-mode byte of an access and a sharing mode.
constexpr uint8_t OpenMode(OpenAccess access, OpenSharing sharing = kShareCompat) {
  return static_cast<uint8_t>(static_cast<uint8_t>(access) | static_cast<uint8_t>(sharing));
}

// Seek methods.
enum SeekMethod : uint8_t { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

// A file's modification time at full host precision.
struct FileTime {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  friend bool operator==(const FileTime&, const FileTime&) = default;
};

// Who a file is on the host: equal identities mean one file.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A file as one look found it: who it is, its length, and its modification
// and status-change times.  A write in place keeps the identity, and may
// keep the length and even the modification time (a program can set that
// back), but the host moves the status-change time with every change of
// the bytes or the times; so a file whose stamp is unchanged still holds
// the bytes it held at the look.
struct FileStamp {
  FileIdentity identity;
  int64_t size = 0;
  FileTime modified;
  FileTime changed;
  // The names the file has on the host: 0 once its last name is gone, as
  // when another file was renamed over it while it was held open.  A name
  // made or taken away moves the status-change time as well.
  uint64_t names = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A plain file as the entry of one of its names shows it: who it is, the
// folder that holds that entry, and how many names the file has on the
// host, so that a file of one name is known to have no entry elsewhere.
struct PlainFileEntry {
  FileIdentity file;
  FileIdentity folder;
  uint64_t names = 0;
};

}  // namespace dos

#endif  // VEKTIC_PLATFORM_DOS_DOS_TYPES_H_
