// Plain text on standard output, through the DOS services as every other
// write of the program.
#include "app/plain_output.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos_files.h"
#include "platform/screen/terminal.h"

namespace {

// DOS hands every program standard output as handle 1.
constexpr dos::Handle kStandardOutput = 1;

}  // namespace

std::string PlainLine(std::string_view cp437) {
  size_t end = cp437.find_last_not_of(' ');
  std::string text;
  AppendCp437AsUtf8(cp437.substr(0, end == std::string_view::npos ? 0 : end + 1), &text);
  text += '\n';
  return text;
}

void WriteStandardOutput(std::string_view text) {
  while (!text.empty()) {
    uint16_t count = static_cast<uint16_t>(std::min<size_t>(text.size(), 0x8000));
    uint16_t done = 0;
    if (dos::Write(kStandardOutput, text.data(), count, &done) != dos::kOk || done == 0) return;
    text.remove_prefix(done);
  }
}

void PrintPlainLine(std::string_view cp437) { WriteStandardOutput(PlainLine(cp437)); }
