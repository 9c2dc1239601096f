/*
 * Turns the platform's UTF-16 command line into UTF-8 arguments. The line, either the process's
 * own or a given one, is split by CommandLineToArgvW. Each argument after the program path is
 * converted by WideToUtf8, and IsServerMode then scans the result for an exact "--mcp".
 */
#include "host/win32/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>

namespace vellumar::host {

std::string WideToUtf8(const wchar_t* utf16) {
  if (!utf16) return {};
  const size_t units = std::wcslen(utf16);
  // The conversion call takes an int length, so a longer string gives an empty result, the same as
  // null input.
  if (units == 0 || units > static_cast<size_t>(INT_MAX)) return {};
  const int inputLength = static_cast<int>(units);
  // Invalid UTF-16 is refused, not replaced: such an argument arrives empty, never altered.
  const int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, inputLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string utf8(static_cast<size_t>(length), '\0');
  const int written =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, inputLength, utf8.data(), length, nullptr, nullptr);
  if (written != length) return {};
  return utf8;
}

std::vector<std::string> SplitCommandLineToUtf8(const wchar_t* commandLine) {
  std::vector<std::string> arguments;
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(commandLine, &argc);
  if (!argv) return arguments;
  // Starting at 1 drops the program path. An unconvertible argument still holds its place as an
  // empty string, so later positions do not shift.
  for (int i = 1; i < argc; ++i) arguments.push_back(WideToUtf8(argv[i]));
  ::LocalFree(argv);
  return arguments;
}

std::vector<std::string> CommandLineToUtf8() { return SplitCommandLineToUtf8(::GetCommandLineW()); }

bool IsServerMode(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), "--mcp") != arguments.end();
}

}  // namespace vellumar::host
