// DOS file attributes on the host: where each bit lives, and the services
// that read and set them by name.
//
// Directory is a folder; hidden, system and archive live in the extended
// attribute user.DOSATTRIB (dos_attrib.h tells its forms).  Read-only is a
// clear owner-write bit or bit 01h of that attribute, as Samba keeps it.  A
// name that starts with '.' reads as hidden.  Only regular files and
// folders carry attributes: FIFOs, devices and sockets stay out of sight.
#ifndef VEKTIC_PLATFORM_DOS_DOS_ATTRIBUTES_H_
#define VEKTIC_PLATFORM_DOS_DOS_ATTRIBUTES_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/short_string.h"
#include "platform/dos/dos_errors.h"

namespace dos {

// DOS file attribute bits.
enum Attribute : uint16_t {
  kReadOnly = 0x01,
  kHidden = 0x02,
  kSystem = 0x04,
  kVolumeLabel = 0x08,
  kDirectory = 0x10,
  kArchive = 0x20,
};

// Attributes of `name` (file or folder).  Fails with 2, 3, 5, 15.
int GetAttributes(const ShortString& name, uint16_t* attributes);
// Sets read-only, hidden, system and archive of `name`; the directory and
// volume bits are ignored.  Fails with 2, 3, 5, 15.
int SetAttributes(const ShortString& name, uint16_t attributes);

// --- For the other services of the DOS layer -----------------------------

// True for the host entries DOS sees: regular files and folders.
bool IsVisible(const struct stat& info);
// True when the host entry `host` (status `info`) is read-only to DOS, by
// either sign.  Cannot fail: a stored value that cannot be read is no sign.
bool IsReadOnly(const std::string& host, const struct stat& info);
// True when the open file `fd`, whose status was just taken as `info`, is
// read-only to DOS, by either sign.  Cannot fail, as IsReadOnly.
bool IsOpenFileReadOnly(int fd, const struct stat& info);
// The DOS attributes of the host entry `host`, whose bare name is `leaf`
// and whose status is `info`.  Cannot fail: a stored value that cannot be
// read or parsed counts as no stored bits.
uint16_t HostAttributes(const std::string& host, std::string_view leaf, const struct stat& info);
// Gives the file just created as `fd` (host path `host`, status `info`) the
// attributes it was created with; `made_new` tells that the create made
// the file, which then holds nothing stored.  Cannot fail: as on DOS, an
// attribute that cannot be stored does not undo the create.
void StoreCreatedAttributes(int fd, const std::string& host, const struct stat& info, bool made_new,
                            uint16_t attributes);
// Gives the file open as `target_fd` the attributes of the file open as
// `source_fd`, whose status is `source_info` and whose name's last
// component is `source_leaf` (a leading period reads as hidden): the
// attributes SetAttributes would give, and with them what user.DOSATTRIB of
// the source holds beyond them (the attribute word's other bits, and
// Samba's record with its creation time).  Fails with 5.
int CopyAttributesBetweenOpenFiles(int source_fd, const struct stat& source_info,
                                   std::string_view source_leaf, int target_fd);

}  // namespace dos

#endif  // VEKTIC_PLATFORM_DOS_DOS_ATTRIBUTES_H_
