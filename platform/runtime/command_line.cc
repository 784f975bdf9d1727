#include "platform/runtime/command_line.h"

#include <cstring>

namespace {
int argument_count = 0;
char** arguments = nullptr;
}  // namespace

void CommandLineStart(int argc, char** argv) {
  argument_count = argc > 0 ? argc - 1 : 0;
  arguments = argv;
}

int ParamCount() { return argument_count; }

ShortString ParamStr(int n) {
  if (n < 1 || n > argument_count) return ShortString();
  return ShortString(arguments[n]);
}

size_t ParamLength(int n) {
  if (n < 1 || n > argument_count) return 0;
  return std::strlen(arguments[n]);
}
