// Any description through the cutter and through the whole listing entry:
// the pieces give back the description exactly, none is over 45
// characters, every cut shortens the text, and no line of the entry in the
// listing file is over 78 characters when the short fields fit their
// columns (79 for a first line whose name and size each fill theirs, parted
// by a blank).
//
// The input: three bytes give the lengths of FileName (0-14), Area (0-14)
// and SizeText (0-7), their bytes follow, and the rest, at most 251 bytes,
// is the Description.  A TIC line never holds CR, LF or Ctrl-Z, so those
// bytes are turned into other characters first.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/runtime/command_line.h"
#include "platform/screen/console.h"
#include "tic/listing.h"
#include "tic/tic_record.h"

namespace {

constexpr size_t kPieceLength = 45;
constexpr size_t kFirstColumns = 33;  // name 14, size 7, gap 2, date 8, gap 2
constexpr size_t kLineLength = 78;
constexpr size_t kDescriptionLength = 251;

std::string listing_path;
char* fake_argv[5];

// Takes up to `count` bytes off the front of `input`, with no line end.
ShortString TakeField(std::string_view* input, size_t count) {
  std::string text(input->substr(0, count));
  input->remove_prefix(text.size());
  for (char& c : text) {
    if (c == '\r' || c == '\n' || c == '\x1a') c = '_';
  }
  return ShortString(text);
}

size_t TakeLength(std::string_view* input, size_t most) {
  if (input->empty()) return 0;
  size_t length = static_cast<uint8_t>(input->front()) % (most + 1);
  input->remove_prefix(1);
  return length;
}

// Cuts `description` as the listing does and checks every piece.
void CheckCuts(const ShortString& description) {
  ShortString text = description;
  std::string joined;
  ShortString piece;
  if (text.size() > kPieceLength) {
    // The first piece and then every piece while a full window is left.
    bool first = true;
    while (first || text.size() >= kPieceLength + 1) {
      first = false;
      size_t before = text.size();
      CutDescriptionPiece(&text, &piece);
      FUZZ_REQUIRE(text.size() < before);
      FUZZ_REQUIRE(piece.size() + text.size() == before);
      FUZZ_REQUIRE(!piece.empty() && piece.size() <= kPieceLength);
      FUZZ_REQUIRE(kFirstColumns + piece.size() <= kLineLength);
      joined += piece.view();
    }
  }
  // What is left goes whole on a line of its own.
  FUZZ_REQUIRE(text.size() <= kPieceLength);
  size_t before = text.size();
  CutDescriptionPiece(&text, &piece);
  FUZZ_REQUIRE(piece.size() == before && text.empty());
  joined += piece.view();
  FUZZ_REQUIRE(joined == description.view());
}

// The columns before the description on the first line: one more where a
// name that fills its column with a non-blank meets a size that fills its
// own, since a blank always parts the two.
size_t FirstLineColumns() {
  const ShortString& name = TicRecord.FileName;
  bool joined = name.size() == 14 && name.back() != ' ' && TicRecord.SizeText.size() == 7;
  return kFirstColumns + (joined ? 1 : 0);
}

// Writes the entry into a fresh listing and checks each of its lines.
void CheckEntry() {
  unlink(listing_path.c_str());
  ConsoleStartForTesting(80, 25, 0x07);
  ShortString description = TicRecord.Description;
  size_t first_columns = FirstLineColumns();
  WriteListingEntryForTesting(ShortString(std::string_view(listing_path)));
  std::string listing = FuzzReadFile(listing_path);
  FUZZ_REQUIRE(listing.size() >= 2 && listing.substr(listing.size() - 2) == "\r\n");
  std::string pieces;
  size_t start = 0;
  int line_number = 0;
  while (start < listing.size()) {
    size_t end = listing.find("\r\n", start);
    FUZZ_REQUIRE(end != std::string::npos);
    std::string_view line(listing.data() + start, end - start);
    size_t columns = line_number == 0 ? first_columns : kFirstColumns;
    FUZZ_REQUIRE(line.size() <= kLineLength + (columns - kFirstColumns));
    // The description starts after the first columns on every line but
    // the area line, the last one; continuation lines put "| " there.
    bool last = end + 2 == listing.size();
    if (!last) {
      FUZZ_REQUIRE(line.size() >= columns);
      if (line_number == 0) {
        size_t gap = TicRecord.FileName.size();
        FUZZ_REQUIRE(gap >= 14 || line[gap] == ' ');
        if (gap == 14) FUZZ_REQUIRE(line[13] == ' ' || line[14] == ' ');
      }
      if (line_number > 0) FUZZ_REQUIRE(line.substr(kFirstColumns - 2, 2) == "| ");
      pieces += line.substr(columns);
    }
    ++line_number;
    start = end + 2;
  }
  FUZZ_REQUIRE(line_number >= 2);
  FUZZ_REQUIRE(pieces == description.view());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  listing_path = FuzzTempFolder() + "/FILES.DIR";
  static char program[] = "vektic";
  static char inbound[] = "inbound";
  static char area[] = "area";
  fake_argv[0] = program;
  fake_argv[1] = inbound;
  fake_argv[2] = area;
  fake_argv[3] = listing_path.data();
  fake_argv[4] = nullptr;
  CommandLineStart(4, fake_argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t name_length = TakeLength(&input, 14);
  size_t area_length = TakeLength(&input, 14);
  size_t size_length = TakeLength(&input, 7);
  TicRecord.FileName = TakeField(&input, name_length);
  TicRecord.Area = TakeField(&input, area_length);
  TicRecord.SizeText = TakeField(&input, size_length);
  TicRecord.DateText = "12-31-99";
  TicRecord.Description = TakeField(&input, kDescriptionLength);

  CheckCuts(TicRecord.Description);
  CheckEntry();
  return 0;
}
