/*
 * Runs the DOS attribute services on real files in a temporary folder and compares what they
 * report with what the host then holds: the permission bits and the raw user.DOSATTRIB value.
 * Files are planted and changed through host calls, as another program would do it, and looked at
 * through the DOS calls, so that both directions of the mapping are covered. The tests go from
 * plain setting and getting of bits, through changes made behind the layer's back and Samba's
 * binary records, to copies between open handles. They skip on a file system without user extended
 * attributes, where the stored word could not be checked.
 */
#include "platform/dos/dos_attributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dos/dos_files.h"
#include "testing/test_support.h"

namespace dos {
namespace {

using namespace std::string_literals;
using testing_support::FindAll;
using testing_support::HasUserXattrs;
using testing_support::HostMode;
using testing_support::SambaDosAttrib;
using testing_support::SetDosAttrib;
using testing_support::StoredDosAttrib;
using testing_support::TempFolder;
using testing_support::WriteFile;

TEST(DosAttributesTest, AttributesLiveInModeAndDosAttrib) {
  TempFolder temp;
  if (!HasUserXattrs(temp.path())) GTEST_SKIP() << "no user extended attributes here";
  WriteFile(temp / "A.TXT", "");
  WriteFile(temp / "SAMBA.TXT", "");
  WriteFile(temp / "GARBAGE.TXT", "");
  WriteFile(temp / ".hidden", "");
  // The s suffix keeps the embedded NULs; a plain literal would end at the first one. The text is
  // 23h = 20h + 02h + 01h, and the bytes after the NUL must not alter it.
  SetDosAttrib(temp / "SAMBA.TXT", "0x23\0\x04\x00\x04\x00\x00\x00\x51\x00"s);
  // Neither the text form nor a record, so the parse fails and the word counts as 0.
  SetDosAttrib(temp / "GARBAGE.TXT", "\xff\x01garbage");
  temp.Enter();
  uint16_t attributes = 0;
  ASSERT_EQ(GetAttributes("a.txt", &attributes), kOk);
  EXPECT_EQ(attributes, 0);
  // Reading must not store anything: a file without the attribute still has none.
  EXPECT_EQ(StoredDosAttrib(temp / "A.TXT"), "none");

  // Read-only is set in both its signs: the mode and bit 01h of the word.
  EXPECT_EQ(SetAttributes("a.txt", kReadOnly), kOk);
  EXPECT_EQ(HostMode(temp / "A.TXT") & 0222, 0u);
  EXPECT_EQ(StoredDosAttrib(temp / "A.TXT"), "0x1\0"s);
  ASSERT_EQ(GetAttributes("a.txt", &attributes), kOk);
  EXPECT_EQ(attributes, kReadOnly);

  // The directory bit is dropped, which leaves 02h + 20h = 22h. The file is still read-only here,
  // so the layer has to give the owner write permission back before the host accepts the new
  // value.
  EXPECT_EQ(SetAttributes("a.txt", kHidden | kArchive | kDirectory), kOk);
  EXPECT_EQ(HostMode(temp / "A.TXT") & 0200, 0200u);
  EXPECT_EQ(StoredDosAttrib(temp / "A.TXT"), "0x22\0"s);
  ASSERT_EQ(GetAttributes("A.TXT", &attributes), kOk);
  EXPECT_EQ(attributes, kHidden | kArchive);

  EXPECT_EQ(SetAttributes("a.txt", kSystem | kReadOnly), kOk);
  EXPECT_EQ(StoredDosAttrib(temp / "A.TXT"), "0x5\0"s);
  ASSERT_EQ(GetAttributes("a.txt", &attributes), kOk);
  EXPECT_EQ(attributes, kSystem | kReadOnly);
  EXPECT_EQ(SetAttributes("a.txt", 0), kOk);  // the attribute was there: rewritten
  EXPECT_EQ(StoredDosAttrib(temp / "A.TXT"), "0x0\0"s);
  ASSERT_EQ(GetAttributes("a.txt", &attributes), kOk);
  EXPECT_EQ(attributes, 0);

  // Older Samba's value: the text counts, and its 01h is read-only.
  ASSERT_EQ(GetAttributes("samba.txt", &attributes), kOk);
  EXPECT_EQ(attributes, kReadOnly | kHidden | kArchive);
  ASSERT_EQ(GetAttributes("garbage.txt", &attributes), kOk);
  EXPECT_EQ(attributes, 0);
  // Nothing is stored on this file; the hidden bit comes from the leading period alone.
  ASSERT_EQ(GetAttributes(".HIDDEN", &attributes), kOk);
  EXPECT_EQ(attributes, kHidden);
  EXPECT_EQ(SetAttributes("missing", kHidden), kFileNotFound);
}

// Waits until the last change of `path` lies further back than a tick of
// the host's coarse clock, as a file that arrived a while ago does: the
// layer keeps what it reads of such a file while the file is unchanged.
void WaitUntilChangeSettles(const std::string& path) {
  for (;;) {
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // The nanosecond difference may be negative and the sum still holds: from 4 s 950 ms to 5 s
    // 100 ms gives 1000 - 850 = 150 ms, so the loop goes on.
    int64_t since =
        (now.tv_sec - info.st_ctim.tv_sec) * 1'000'000'000LL + (now.tv_nsec - info.st_ctim.tv_nsec);
    // Well above the 50 ms after which the layer keeps a value whose change time has a fraction.
    if (since > 200'000'000LL) return;
    struct timespec pause = {0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
}

TEST(DosAttributesTest, AChangeByAnotherProgramIsSeenAtTheNextLook) {
  TempFolder temp;
  if (!HasUserXattrs(temp.path())) GTEST_SKIP() << "no user extended attributes here";
  const std::string other = temp / "OTHER";
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    uint16_t attributes;
  };
  const std::vector<Case> cases = {
      {"Samba's read-only bit", [](const std::string& p) { SetDosAttrib(p, "0x1"); }, kReadOnly},
      {"hidden, through a second name in another folder",
       [&](const std::string& p) {
         // A link leads to the same inode. Kept values are found by device, inode and change time,
         // not by path, so a change through this name must end the one read through the other.
         ASSERT_EQ(link(p.c_str(), (other + "/SECOND").c_str()), 0);
         SetDosAttrib(other + "/SECOND", "0x2");
       },
       kHidden},
      {"the mode", [](const std::string& p) { ASSERT_EQ(chmod(p.c_str(), 0444), 0); }, kReadOnly},
      {"the attribute removed",
       [](const std::string& p) { ASSERT_EQ(removexattr(p.c_str(), "user.DOSATTRIB"), 0); }, 0},
  };
  temp.Enter();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A name left by an earlier round would make link() fail.
    unlink((other + "/SECOND").c_str());
    const std::string path = temp / "F.ZIP";
    unlink(path.c_str());
    WriteFile(path, "data");
    // The last case takes away a value that the layer has read.
    if (c.attributes == 0) SetDosAttrib(path, "0x4");
    // Without the wait the layer would not keep what it reads, and the second look would go to the
    // host in any case, proving nothing about kept values.
    WaitUntilChangeSettles(path);
    // Every service that reads the attributes reads them once now.
    uint16_t attributes = 0xFFFF;
    ASSERT_EQ(GetAttributes("f.zip", &attributes), kOk);
    Handle handle = kNoHandle;
    ASSERT_EQ(Open("F.ZIP", kReadWrite, &handle), kOk);
    ASSERT_EQ(Close(handle), kOk);

    c.change(path);
    ASSERT_EQ(GetAttributes("F.ZIP", &attributes), kOk);
    EXPECT_EQ(attributes, c.attributes);
    if (c.attributes & kReadOnly) {
      EXPECT_EQ(Open("F.ZIP", kReadWrite, &handle), kAccessDenied);
      EXPECT_EQ(Delete("F.ZIP"), kAccessDenied);
      // Takes back either sign, whichever the case used; one of the two calls may find nothing to
      // undo, so their results are not checked.
      chmod(path.c_str(), 0644);
      removexattr(path.c_str(), "user.DOSATTRIB");
    }
  }
  // The last case leaves no sign of read-only, so the delete that was refused above now succeeds.
  EXPECT_EQ(Delete("F.ZIP"), kOk);
}

TEST(DosAttributesTest, SambaRecordsReadAsTheirBitsAndKeepTheirForm) {
  TempFolder temp;
  if (!HasUserXattrs(temp.path())) GTEST_SKIP() << "no user extended attributes here";
  const std::string version1 = "\0\0\x01\0\x01\0\0\0\x04\0\0\0"s;
  // Laid out like version 5 with 26h at +12, but an unknown version must read as no bits.
  const std::string version6 = "\0\0\x06\0\x06\0\0\0\x11\0\0\0\x26\0\0\0"s;
  const struct {
    const char* name;
    std::string value;
    uint16_t attributes;
  } cases[] = {
      {"HSA.TXT", SambaDosAttrib(0x26), kHidden | kSystem | kArchive},
      {"RA.TXT", SambaDosAttrib(0x21), kReadOnly | kArchive},
      {"WIDE.TXT", SambaDosAttrib(0x2020), kArchive},  // with "not content indexed"
      {"V1.TXT", version1, kSystem},
      {"V6.TXT", version6, 0},
      {"SHORT.TXT", SambaDosAttrib(0x26).substr(0, 14), 0},
  };
  for (const auto& c : cases) {
    WriteFile(temp / c.name, "x");
    SetDosAttrib(temp / c.name, c.value);
  }
  temp.Enter();
  for (const auto& c : cases) {
    uint16_t attributes = 0xFFFF;
    ASSERT_EQ(GetAttributes(c.name, &attributes), kOk) << c.name;
    EXPECT_EQ(attributes, c.attributes) << c.name;
    EXPECT_EQ(HostMode(temp / c.name) & 0200, 0200u) << c.name;  // the mode is Samba's
  }
  // The run's search passes over what Samba marked hidden.
  EXPECT_EQ(FindAll("*.TXT", kReadOnly | kSystem | kArchive),
            (std::vector<std::string>{"RA.TXT", "SHORT.TXT", "V1.TXT", "V6.TXT", "WIDE.TXT"}));

  // Clearing read-only clears Samba's sign of it; the record keeps its form
  // and its creation time.
  ASSERT_EQ(SetAttributes("ra.txt", kArchive), kOk);
  // The word goes from 21h to 20h.
  EXPECT_EQ(StoredDosAttrib(temp / "RA.TXT"), SambaDosAttrib(0x20));
  Handle handle;
  ASSERT_EQ(Open("ra.txt", kReadWrite, &handle), kOk);
  EXPECT_EQ(Close(handle), kOk);
  // Setting it sets both signs.
  ASSERT_EQ(SetAttributes("hsa.txt", kReadOnly | kHidden | kSystem | kArchive), kOk);
  EXPECT_EQ(StoredDosAttrib(temp / "HSA.TXT"), SambaDosAttrib(0x27));
  EXPECT_EQ(HostMode(temp / "HSA.TXT") & 0222, 0u);
  // The bits DOS does not see stay; older records become the text form.
  ASSERT_EQ(SetAttributes("wide.txt", kHidden), kOk);
  // 2020h without the four DOS bits is 2000h; adding hidden gives 2002h.
  EXPECT_EQ(StoredDosAttrib(temp / "WIDE.TXT"), SambaDosAttrib(0x2002));
  ASSERT_EQ(SetAttributes("v1.txt", kSystem | kArchive), kOk);
  EXPECT_EQ(StoredDosAttrib(temp / "V1.TXT"), "0x24\0"s);
}

TEST(DosAttributesTest, ACopyCarriesTheWholeStoredWord) {
  TempFolder temp;
  if (!HasUserXattrs(temp.path())) GTEST_SKIP() << "no user extended attributes here";
  const std::string version1 = "\0\0\x01\0\x01\0\0\0\x04\0\0\0"s;
  const struct {
    const char* source;
    std::string value;  // "" for none
    mode_t mode;
    std::string carried;  // the copy's user.DOSATTRIB
    uint16_t attributes;
  } cases[] = {
      {"HSA.TXT", SambaDosAttrib(0x26), 0644, SambaDosAttrib(0x26), kHidden | kSystem | kArchive},
      {"A.TXT", SambaDosAttrib(0x20), 0644, SambaDosAttrib(0x20), kArchive},
      {"WIDE.TXT", "0x2020\0"s, 0644, "0x2020\0"s, kArchive},
      {"V1.TXT", version1, 0644, "0x4\0"s, kSystem},
      {"MODERO.TXT", "", 0444, "0x1\0"s, kReadOnly},
      {"PLAIN.TXT", "", 0644, "none", 0},
  };
  for (const auto& c : cases) {
    WriteFile(temp / c.source, "x");
    if (!c.value.empty()) SetDosAttrib(temp / c.source, c.value);
    // The mode comes after the attribute, because the host refuses user attributes on a file
    // without write permission.
    chmod((temp / c.source).c_str(), c.mode);
  }
  temp.Enter();
  for (const auto& c : cases) {
    // From the source's own handle, with its modification time, to a copy
    // still open, which stays writable.
    Handle handle;
    uint16_t done = 0;
    std::string by_handle = "HANDLE-" + std::string(c.source);
    Handle source;
    ASSERT_EQ(Open(ShortString(c.source), kRead, &source), kOk) << c.source;
    FileTime source_time;
    ASSERT_EQ(GetFileTime(source, &source_time), kOk);
    // Created with no attributes, so whatever the copy holds later came from the source.
    ASSERT_EQ(Create(ShortString(by_handle), 0, &handle), kOk);
    ASSERT_EQ(CopyTimeAndAttributes(source, ShortString(c.source), handle), kOk) << c.source;
    FileTime copied_time;
    ASSERT_EQ(GetFileTime(handle, &copied_time), kOk);
    // Compared before the write below, which moves the copy's modification time.
    EXPECT_EQ(copied_time.seconds, source_time.seconds) << c.source;
    EXPECT_EQ(copied_time.nanoseconds, source_time.nanoseconds) << c.source;
    // The host checks permission when a file is opened, so a copy just made read-only still takes
    // data through this handle.
    EXPECT_EQ(Write(handle, "x", 1, &done), kOk);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(Close(handle), kOk);
    EXPECT_EQ(Close(source), kOk);
    EXPECT_EQ(StoredDosAttrib(temp / by_handle), c.carried) << by_handle;
    uint16_t attributes = 0xFFFF;
    ASSERT_EQ(GetAttributes(ShortString(by_handle), &attributes), kOk) << by_handle;
    EXPECT_EQ(attributes, c.attributes) << by_handle;
    EXPECT_EQ((HostMode(temp / by_handle) & 0200) == 0, (c.attributes & kReadOnly) != 0)
        << by_handle;
  }
  Handle handle;
  ASSERT_EQ(Create("NEW.TXT", 0, &handle), kOk);
  EXPECT_EQ(Close(handle), kOk);
  // The handle is closed by now and must be refused.
  EXPECT_EQ(CopyTimeAndAttributes(handle, "PLAIN.TXT", handle), kInvalidHandle);
}

}  // namespace
}  // namespace dos
