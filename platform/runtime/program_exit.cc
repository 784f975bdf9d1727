// The end of the program, as a Pascal runtime ends it: one exit procedure,
// then out.  The procedure is taken before it runs, so that an exit from
// within it (a break acted on while the console stops) cannot run it twice.
#include "platform/runtime/program_exit.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

AbortContextFields AbortContext;

namespace {

void (*exit_procedure)() = nullptr;
int exit_code = 0;

// The runtime abort under way: its error and the operation it stopped.
struct AbortInHand {
  int error = 0;
  FailedOperation operation = FailedOperation::kUnnamed;
};
AbortInHand abort_in_hand;

// How the explaining line names an operation that failed.
std::string_view OperationWords(FailedOperation operation) {
  switch (operation) {
    case FailedOperation::kUnnamed:
      break;
    case FailedOperation::kOpenForReading:
      return "opened for reading";
    case FailedOperation::kOpenForWriting:
      return "opened for writing";
    case FailedOperation::kOpenForReadingAndWriting:
      return "opened for reading and writing";
    case FailedOperation::kCreate:
      return "created";
    case FailedOperation::kRead:
      return "read";
    case FailedOperation::kFindEnd:
      return "read at its end for appending";
    case FailedOperation::kWrite:
      return "written";
    case FailedOperation::kClose:
      return "closed";
  }
  return "";
}

// A runtime error number in plain words: the DOS error numbers, the
// runtime's own, and the critical errors (150 and up: 150 + the DOS
// critical-error code).
std::string ErrorWords(int error) {
  switch (error) {
    case 1:
      return "invalid function";
    case 2:
      return "file not found";
    case 3:
      return "path not found";
    case 4:
      return "too many open files";
    case 5:
      return "access denied";
    case 6:
      return "invalid handle";
    case 12:
      return "invalid access";
    case 15:
      return "invalid drive";
    case 32:
      return "sharing violation";
    case 33:
      return "lock violation";
    case 80:
      return "file exists";
    case kRuntimeDiskFull:
      return "disk full";
    default:
      break;
  }
  if (error >= 150 && error <= 162) return "critical disk error";
  return "error " + std::to_string(error);
}

// FNV-1a over `text`, continuing from `hash`.
uint32_t HashBytes(std::string_view text, uint32_t hash) {
  for (char c : text) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

// The last component of a source file name: the same site gives the same
// text whatever folder the build ran in.
std::string_view BaseName(const char* file_name) {
  std::string_view name(file_name);
  size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

void AppendHex4(ShortString* text, uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) text->Append(kDigits[(value >> shift) & 0xF]);
}

// Writes all of `text` to standard output with write(2), past any
// interruption; what cannot be written is dropped, as the run ends anyway.
void WriteToStandardOutput(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// The first half of the road out: the exit procedure, then what the C
// library holds for standard output.
void RunExitProcedure() {
  void (*procedure)() = exit_procedure;
  exit_procedure = nullptr;
  if (procedure != nullptr) procedure();
  std::fflush(stdout);
}

[[noreturn]] void EndProcess(int code) { _exit(code & 0xFF); }

}  // namespace

void SetExitProcedure(void (*procedure)()) { exit_procedure = procedure; }

int ProgramExitCode() { return exit_code; }

void Terminate(int code) {
  exit_code = code & 0xFF;
  RunExitProcedure();
  EndProcess(code);
}

ShortString RuntimeLocationText(const std::source_location& where) {
  // The segment comes from the file, the offset mixes the line into it.
  // For one file the offset is a one-to-one function of the line (an odd
  // multiplier modulo 65536), so two sites of one file never share a text.
  uint32_t file_hash = HashBytes(BaseName(where.file_name()), 2166136261u);
  uint32_t segment = (file_hash ^ (file_hash >> 16)) & 0xFFFF;
  uint32_t offset = (where.line() * 40503u + (file_hash >> 7)) & 0xFFFF;
  ShortString text;
  AppendHex4(&text, segment);
  text.Append(':');
  AppendHex4(&text, offset);
  return text;
}

std::string RuntimeErrorWords(int error) { return ErrorWords(error); }

std::string RuntimeAbortExplanation() {
  std::string_view words = OperationWords(abort_in_hand.operation);
  if (abort_in_hand.error == 0 || words.empty() || AbortContext.subject.empty()) return "";
  std::string line = AbortContext.subject;
  line += " cannot be ";
  line += words;
  line += " (";
  line += ErrorWords(abort_in_hand.error);
  line += ')';
  if (!AbortContext.consequence.empty()) {
    line += "; ";
    line += AbortContext.consequence;
  }
  return line;
}

void RuntimeAbort(int error, FailedOperation operation, std::source_location where) {
  int code = error & 0xFF;
  abort_in_hand = AbortInHand{code, operation};
  exit_code = code;
  RunExitProcedure();
  std::string message = "Runtime error ";
  message += static_cast<char>('0' + code / 100);
  message += static_cast<char>('0' + code / 10 % 10);
  message += static_cast<char>('0' + code % 10);
  message += " at ";
  message += RuntimeLocationText(where).view();
  message += ".\r\n";
  WriteToStandardOutput(message);
  EndProcess(code);
}
