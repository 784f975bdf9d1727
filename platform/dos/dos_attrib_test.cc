#include "platform/dos/dos_attrib.h"

#include <string>

#include "gtest/gtest.h"
#include "testing/test_support.h"

namespace dos {
namespace {

using namespace std::string_literals;

// What Samba 4.17 stores for a file that a client marked hidden, system and
// archive: the empty text, version 5, level 5, valid-fields word 11h,
// attribute word 26h and the creation time.
const std::string kSambaHeader = "\0\0\x05\0\x05\0\0\0\x11\0\0\0"s;
const std::string kSambaTime = "\x00\x80\x3e\xd5\xde\xb1\xdc\x01"s;
const std::string kSambaHsa = kSambaHeader + "\x26\0\0\0"s + kSambaTime;

// A record of `version` (level alike) with `body` after the header.
std::string Record(char version, const std::string& body) {
  return "\0\0"s + version + "\0"s + version + "\0\0\0"s + body;
}

TEST(DosAttribTest, ReadsTheTextFormAndEveryRecordVersion) {
  struct Case {
    std::string value;
    bool ok;
    uint32_t word;
  };
  const Case cases[] = {
      // The text form, alone or with a NUL and anything after it.
      {"0x20", true, 0x20},
      {"0x20\0"s, true, 0x20},
      {"0X2", true, 0x02},
      {"0xA1", true, 0xA1},
      {"0xa1", true, 0xA1},
      {"0x00010022", true, 0x10022},                    // a 32-bit Windows word
      {"0x21\0\x04\x00\x04\x00\xff\xfe"s, true, 0x21},  // older Samba's binary tail
      {"0x21\0"s + kSambaHsa.substr(1), true, 0x21},    // the text counts
      {"0x", false, 0},
      {"0x\0"s, false, 0},
      {"20", false, 0},
      {"x20", false, 0},
      {" 0x20", false, 0},
      {"0x20 ", false, 0},
      {"0x2g", false, 0},
      {"0x-1", false, 0},
      {"0x123456789", false, 0},
      {"", false, 0},
      {"\xff\xfe\x01", false, 0},
      // The record form: the word at +8 for version 1, at +12 for 2 to 5.
      {kSambaHsa, true, 0x26},
      {kSambaHeader + "\x26\0\0\0"s, true, 0x26},  // version 5 without a time
      {kSambaHsa + "\x01"s, true, 0x26},
      {Record(1, "\x21\0\0\0"s), true, 0x21},
      {Record(1, "\x21\0\0\0\x99\x99\x99\x99"s), true, 0x21},
      {Record(2, "\x99\x99\x99\x99\x02\0\0\0"s), true, 0x02},
      {Record(3, "\x99\x99\x99\x99\x04\x20\0\0"s), true, 0x2004},
      {Record(4, "\0\0\0\0\x27\0\0\0\0\0\0\0"s), true, 0x27},
      {Record(5, "\x11\0\0\0\0\0\x01\x80"s), true, 0x80010000},
      // Unknown versions, a level that disagrees, short values.
      {Record(0, "\x21\0\0\0\x21\0\0\0"s), false, 0},
      {Record(6, "\x21\0\0\0\x21\0\0\0"s), false, 0},
      {"\0\0\x05\x01\x05\x01\0\0\x11\0\0\0\x26\0\0\0"s, false, 0},  // version 261
      {"\0\0\x05\0\x04\0\0\0\x11\0\0\0\x26\0\0\0"s, false, 0},
      {kSambaHeader + "\x26\0\0"s, false, 0},
      {Record(1, "\x21\0\0"s), false, 0},
      {Record(2, "\x99\x99\x99\x99"s), false, 0},
      {"\0\0\x05\0\x05\0\0"s, false, 0},
      {"\0\0\x05\0"s, false, 0},
      {"\0"s, false, 0},
      {"\0"s
       "0x20",
       false, 0},
  };
  for (const Case& c : cases) {
    DosAttrib attrib;
    attrib.word = 0xFFFFFFFF;
    EXPECT_EQ(ParseDosAttrib(c.value, &attrib), c.ok) << testing::PrintToString(c.value);
    EXPECT_EQ(attrib.word, c.word) << testing::PrintToString(c.value);
  }
}

TEST(DosAttribTest, KeepsWhatSambasCurrentRecordHoldsBesideTheWord) {
  DosAttrib attrib;
  ASSERT_TRUE(ParseDosAttrib(kSambaHsa, &attrib));
  EXPECT_EQ(testing_support::SambaDosAttrib(0x26), kSambaHsa);  // the helper of other tests
  EXPECT_TRUE(attrib.samba_record);
  EXPECT_EQ(attrib.valid_fields, 0x11u);
  EXPECT_EQ(attrib.creation_time, testing_support::kSambaCreationTime);
  // The record is written back byte for byte, with a new word in its place.
  EXPECT_EQ(RewriteDosAttrib(attrib, 0x26), kSambaHsa);
  EXPECT_EQ(RewriteDosAttrib(attrib, 0x21), kSambaHeader + "\x21\0\0\0"s + kSambaTime);

  // Every other form is written as text.
  for (const std::string& value :
       {"0x26\0"s, "0x26\0"s + kSambaHsa.substr(1), kSambaHsa + "\x01"s,
        kSambaHeader + "\x26\0\0\0"s, Record(4, "\0\0\0\0\x26\0\0\0\0\0\0\0"s), "garbage"s}) {
    ParseDosAttrib(value, &attrib);
    EXPECT_FALSE(attrib.samba_record) << testing::PrintToString(value);
    EXPECT_EQ(RewriteDosAttrib(attrib, 0x21), "0x21\0"s) << testing::PrintToString(value);
  }
}

TEST(DosAttribTest, FormatsLowerCaseHexWithOneNul) {
  EXPECT_EQ(FormatDosAttrib(0x22), "0x22\0"s);
  EXPECT_EQ(FormatDosAttrib(0), "0x0\0"s);
  EXPECT_EQ(FormatDosAttrib(0xABCD), "0xabcd\0"s);
  EXPECT_EQ(FormatDosAttrib(0x80012026), "0x80012026\0"s);
  for (uint64_t word = 0; word <= 0xFFFFFFFF; word += 0x01010101 / 7) {
    DosAttrib back;
    ASSERT_TRUE(ParseDosAttrib(FormatDosAttrib(static_cast<uint32_t>(word)), &back));
    EXPECT_EQ(back.word, word);
    EXPECT_FALSE(back.samba_record);
  }
}

}  // namespace
}  // namespace dos
