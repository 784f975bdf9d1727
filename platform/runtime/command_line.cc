/*
 * Keeps the argument vector main was given, without copying it, and hands out arguments singly or
 * joined as log text. Until CommandLineStart runs the count is 0, so every argument reads as
 * missing. Arguments and the working folder are quoted by the same routine.
 */
#include "platform/runtime/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace {
int argument_count = 0;
char** arguments = nullptr;

// True for the bytes that a shell reads as themselves anywhere in a word.
bool IsPlainShellByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("%+,-./:=@_", c) != nullptr || c >= 0x80;
}

void AppendQuoted(std::string_view argument, std::string* text) {
  // An empty argument is written as '' so that it still shows in the line.
  bool plain = !argument.empty();
  bool control = false;
  for (unsigned char c : argument) {
    if (!IsPlainShellByte(c)) plain = false;
    if (c < 0x20 || c == 0x7F) control = true;
  }
  if (plain) {
    *text += argument;
    return;
  }
  if (!control) {
    *text += '\'';
    // A quote cannot stand inside single quotes, so it closes them, follows escaped and reopens
    // them: it's becomes 'it'\''s'.
    for (char c : argument) {
      if (c == '\'')
        *text += "'\\''";
      else
        *text += c;
    }
    *text += '\'';
    return;
  }
  static const char kDigits[] = "0123456789abcdef";
  *text += "$'";
  // Each control byte becomes two hex digits, high half first: a line feed, 10, gives \x0a.
  for (unsigned char c : argument) {
    if (c == '\'' || c == '\\') {
      *text += '\\';
      *text += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      *text += "\\x";
      *text += kDigits[c >> 4];
      *text += kDigits[c & 0xF];
    } else {
      *text += static_cast<char>(c);
    }
  }
  *text += '\'';
}

}  // namespace

void CommandLineStart(int argc, char** argv) {
  // An argc of 0 would otherwise give a count of -1.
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

std::string CommandLineText() {
  std::string text;
  for (int n = 1; n <= argument_count; ++n) {
    if (n > 1) text += ' ';
    AppendQuoted(arguments[n], &text);
  }
  return text;
}

std::string WorkingFolderText() {
  std::string folder(4096, '\0');
  while (getcwd(folder.data(), folder.size()) == nullptr) {
    // Only a buffer too small is worth another try, with twice the room.
    if (errno != ERANGE) return "?";
    folder.resize(folder.size() * 2);
  }
  // Cuts the unused zero bytes behind the name, which would otherwise be quoted with it.
  folder.resize(std::strlen(folder.c_str()));
  std::string text;
  AppendQuoted(folder, &text);
  return text;
}
