/*
 * Feeds small TIC files to the reader and compares the global records it fills with the values
 * expected. The fixture reads a TIC that sets every key before the one under test, so a value
 * carried over from one job to the next shows as a failure. Expected records start from the
 * reader's defaults and name only what a case changes. The name check and the reading of the
 * announced name alone are tested without the fixture, the latter also for leaving TicRecord
 * untouched.
 */
#include "tic/tic_record.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dos/dos_files.h"
#include "testing/test_support.h"

namespace {

using testing_support::TempFolder;
using testing_support::WriteFile;

// The six fields that a key can fill, with the same defaults as the reader's: `{}` in a case means
// that no line was taken. A default changed in the reader must be changed here too.
struct Fields {
  std::string area = "UNKNOWN";
  std::string origin = "UNKNOWN";
  std::string from = "UNKNOWN";
  std::string file_name = "UNKNOWN";
  std::string description = "<Description Unavailable>";
  std::string crc = "00000000";
  bool operator==(const Fields&) const = default;
};

// gtest prints a failed comparison through this operator; without it the message would show the
// raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Fields& f) {
  return out << "{Area '" << f.area << "' Origin '" << f.origin << "' From '" << f.from
             << "' File '" << f.file_name << "' Desc '" << f.description << "' CRC '" << f.crc
             << "'}";
}

Fields RecordFields() {
  // The values go in by position, so their order must be that of the members of Fields.
  return {TicRecord.Area.str(),     TicRecord.Origin.str(),      TicRecord.From.str(),
          TicRecord.FileName.str(), TicRecord.Description.str(), TicRecord.Crc.str()};
}

// Takes a plain function pointer, to which a lambda converts only when it captures nothing; that
// is why the cases write out std::string(250, 'w') instead of using k250.
Fields With(void (*change)(Fields&)) {
  Fields f;
  change(f);
  return f;
}

struct ReaderCase {
  const char* what;
  std::string bytes;
  Fields fields;
};

class TicReaderTest : public ::testing::Test {
 protected:
  // TicFileName holds a bare name, so the folder must be the current one for the reader to find
  // the file.
  TicReaderTest() { folder_.Enter(); }
  // Reads `bytes` as the TIC in hand, after a TIC that set every field, so
  // that the defaults are seen to come back.
  Fields Read(const std::string& bytes) {
    // The line "CRC  12345678" serves both readings: with its two blanks it fills the record's
    // Crc, and in any letter case the check line. With Size 99 it leaves TicChecks filled as well.
    WriteFile(folder_ / "FIRST.TIC",
              "Area A\r\nOrigin 1:1/1\r\nFrom 1:1/2\r\nFile F\r\nDesc D\r\nCRC  12345678\r\n"
              "Size 99\r\n");
    TicFileName = "FIRST.TIC";
    ReadTicFile();
    WriteFile(folder_ / "TEST.TIC", bytes);
    TicFileName = "TEST.TIC";
    ReadTicFile();
    // No key of a TIC fills these two fields, so after a read they hold their defaults whatever
    // the bytes are.
    EXPECT_EQ(TicRecord.SizeText, "0");
    EXPECT_EQ(TicRecord.DateText, "01-01-94");
    return RecordFields();
  }
  TempFolder folder_;
};

TEST_F(TicReaderTest, FillsTheFieldsFromTheKeys) {
  const std::string k250(250, 'w');
  // A line is kept up to 255 characters: 5 of the key and 250 of the value, which the period makes
  // 251 in Description. What is beyond is dropped, and the next line is still read. Ctrl-Z ends
  // the text even inside a line, so "Area A" counts and the File line after it does not. The
  // literal that starts with Ctrl-Z is split because the A of "Area" would otherwise be read as a
  // third hex digit.
  const std::vector<ReaderCase> cases = {
      {"all six keys",
       "Area NODEDIFF\r\nOrigin 2:2/0\r\nFrom 2:2/1\r\nFile NODEDIFF.A21\r\n"
       "Desc Weekly nodediff\r\nCRC  ABCD1234\r\nSize 1234\r\nPath 2:2/0 123\r\n",
       {"NODEDIFF", " 2:2/0", "2:2/1", "NODEDIFF.A21", ".Weekly nodediff", "ABCD1234"}},
      {"empty file", "", {}},
      {"Ctrl-Z first",
       "\x1a"
       "Area NODEDIFF\r\n",
       {}},
      {"short lines and empty lines", "\r\nDesc\r\nAre\r\n\r\n", {}},
      {"key alone", "Desc \r\nArea \r\nFile \r\nOrigi\r\nCRC  \r\n", With([](Fields& f) {
         f.description = ".";
         f.area = "";
         f.file_name = "";
         // The key alone leaves no sixth letter to drop, and the value stays empty.
         f.origin = "";
         f.crc = "";
       })},
      {"two blanks after the key", "Area  tag \r\n", With([](Fields& f) { f.area = " tag "; })},
      {"blanks and tabs end no file name", "File D.ZIP \t \r\nDesc d \t\r\nArea A\t\r\n",
       With([](Fields& f) {
         f.file_name = "D.ZIP";
         // Only the File value loses its trailing blanks and tabs; the other fields keep theirs.
         f.description = ".d \t";
         f.area = "A\t";
       })},
      {"blanks inside a file name stay", "File  MY FILE.ZIP\t\r\n",
       With([](Fields& f) { f.file_name = " MY FILE.ZIP"; })},
      {"a file name of blanks alone", "File  \t \r\n", With([](Fields& f) { f.file_name = ""; })},
      {"last occurrence wins", "Area ONE\r\nArea TWO\r\n", With([](Fields& f) { f.area = "TWO"; })},
      {"keys are case-sensitive", "AREA X\r\narea Y\r\nFILE Z\r\n CRC  1\r\nCRC 1\r\n", {}},
      {"250 characters after the key", "Desc " + k250 + "\r\n",
       With([](Fields& f) { f.description = "." + std::string(250, 'w'); })},
      {"251 characters after the key", "Desc " + k250 + "x\r\nFile F\r\n", With([](Fields& f) {
         f.description = "." + std::string(250, 'w');
         f.file_name = "F";
       })},
      {"Ctrl-Z mid-line", "Area A\x1aZ\r\nFile F\r\n", With([](Fields& f) { f.area = "A"; })},
      {"last line without an end", "Area A\r\nFile F.ZIP", With([](Fields& f) {
         f.area = "A";
         f.file_name = "F.ZIP";
       })},
      {"line feeds alone end lines", "Area A\nFile F.ZIP\nDesc d\n", With([](Fields& f) {
         f.area = "A";
         f.file_name = "F.ZIP";
         f.description = ".d";
       })},
      {"lone carriage returns end lines", "Area A\rFile F.ZIP\r", With([](Fields& f) {
         f.area = "A";
         f.file_name = "F.ZIP";
       })},
      {"a line of a megabyte", "Desc " + std::string(1 << 20, 'm') + "\r\nFile F\r\n",
       With([](Fields& f) {
         f.description = "." + std::string(250, 'm');
         f.file_name = "F";
       })},
      {"NUL bytes and code page 437 kept", std::string("Desc a\0\xb3\xe1\r\n", 10),
       With([](Fields& f) { f.description = std::string(".a\0\xb3\xe1", 5); })},
      {"Origin keeps the blank after its keyword", "Origin 1:2/3\r\n",
       With([](Fields& f) { f.origin = " 1:2/3"; })},
  };
  for (const ReaderCase& c : cases) {
    EXPECT_EQ(Read(c.bytes), c.fields) << c.what;
  }
}

// The Size and Crc lines beside the record: keys in any case, values
// without the blanks around them; the record itself is filled as ever.
TEST_F(TicReaderTest, KeepsTheSizeAndCrcLinesInAnyLetterCase) {
  struct CheckCase {
    const char* what;
    std::string bytes;
    bool has_size;
    std::string size;
    bool has_crc;
    std::string crc;
  };
  // The bytes \323 and \322 are S and R with the top bit set, so a comparison that ignored that
  // bit would take them for keys. They are in octal, which ends after three digits; in hex the C
  // after the second would be read as part of the number.
  const std::vector<CheckCase> cases = {
      {"neither line", "Area A\r\nFile F\r\n", false, "", false, ""},
      {"as HTick writes them", "Size 1500\r\nCrc 8F728C1B\r\n", true, "1500", true, "8F728C1B"},
      {"as FIDOGATE writes them", "SIZE 1500\r\nCRC 8F728C1B\r\n", true, "1500", true, "8F728C1B"},
      {"the reader's own CRC key", "CRC  8f728c1b\r\n", false, "", true, "8f728c1b"},
      {"runs of blanks and tabs", "size \t 12 \t\r\ncRc\t\t8f728c1b \r\n", true, "12", true,
       "8f728c1b"},
      {"a key alone", "Size\r\nCrc \t\r\n", true, "", true, ""},
      {"no number", "Size twelve\r\nCrc 12 34\r\n", true, "twelve", true, "12 34"},
      {"the last line counts", "Size 1\r\nSize 2\r\n", true, "2", false, ""},
      {"longer keywords and a blank before the key", "Sizes 1\r\nCrc32 1\r\n Size 1\r\n", false, "",
       false, ""},
      {"only a-z and A-Z fold", "\323IZE 1\r\nC\322C 1\r\n", false, "", false, ""},
  };
  for (const CheckCase& c : cases) {
    // Only TicChecks matters here, so the returned fields are dropped. The first TIC set both
    // lines, so a false flag shows that they were reset.
    Read(c.bytes);
    EXPECT_EQ(TicChecks.has_size, c.has_size) << c.what;
    EXPECT_EQ(TicChecks.size.str(), c.size) << c.what;
    EXPECT_EQ(TicChecks.has_crc, c.has_crc) << c.what;
    EXPECT_EQ(TicChecks.crc.str(), c.crc) << c.what;
  }
}

TEST_F(TicReaderTest, ReadOnlyTicReadsNormally) {
  WriteFile(folder_ / "RO.TIC", "File RO.ZIP\r\n");
  // Set after the file is written. Should it fail, the read below would prove nothing, so the test
  // stops here.
  ASSERT_EQ(dos::SetAttributes("RO.TIC", dos::kReadOnly), 0);
  TicFileName = "RO.TIC";
  ReadTicFile();
  EXPECT_EQ(TicRecord.FileName, "RO.ZIP");
}

TEST(IsBareFileNameTest, OnlyNamesInTheCurrentFolderAreBare) {
  // Only the whole names "." and ".." are refused, so "..." is bare. A colon is refused wherever
  // it stands, as in "C:X" and "X:", and so are both kinds of slash.
  struct Case {
    const char* name;
    bool bare;
  } cases[] = {
      {"NODELIST.ZIP", true},
      {"nodelist-2026-241.zip", true},
      {"A", true},
      {"...", true},
      {"..", false},
      {".", false},
      {"", false},
      {"../X", false},
      {"..\\X", false},
      {"C:X", false},
      {"/etc/passwd", false},
      {"SUB\\FILE", false},
      {"X:", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsBareFileName(ShortString(c.name)), c.bare) << c.name;
  }
}

// The announced name of a TIC read by any name, as the reader reads it,
// without touching the job's record.
TEST(ReadAnnouncedNameTest, TakesTheLastFileLineAsTheReaderDoes) {
  // The folder is not entered: the TIC is named by its full path, which this function accepts.
  TempFolder root;
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"Area A\r\nFile NODEDIFF.A21\r\nDesc x\r\n", "NODEDIFF.A21"},
      {"File one.zip\nFile two.zip \t\n", "two.zip"},
      {"Area A\rFile CR.ZIP\rDesc x", "CR.ZIP"},
      {"FILE UPPER.ZIP\r\nfile lower.zip\r\n", "UNKNOWN"},
      {"", "UNKNOWN"},
  };
  // A marker that no case contains; it must still be there after all the reads.
  TicRecord.FileName = "KEPT";
  for (const auto& c : cases) {
    WriteFile(root / "T.TIC", c.text);
    ShortString name;
    ASSERT_TRUE(ReadAnnouncedName(ShortString(root / "T.TIC"), &name)) << c.text;
    EXPECT_EQ(name.view(), c.name) << c.text;
  }
  EXPECT_EQ(TicRecord.FileName.view(), "KEPT");
  ShortString name;
  // A missing TIC gives false here, where ReadTicFile would end the run.
  EXPECT_FALSE(ReadAnnouncedName(ShortString(root / "MISSING.TIC"), &name));
}

}  // namespace
