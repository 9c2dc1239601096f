#pragma once
// The command line at the host's edge: the platform hands out UTF-16, the application code takes UTF-8.
#include <string>
#include <vector>

namespace vellumar::host {

// The UTF-8 form of a UTF-16 string. Null, empty and unconvertible input (a lone surrogate) give
// an empty string.
std::string WideToUtf8(const wchar_t* utf16);

// The arguments of `commandLine`, split by the platform's standard rules, from the second on (the
// first names the program), each as UTF-8, in order. Empty when the line cannot be split.
std::vector<std::string> SplitCommandLineToUtf8(const wchar_t* commandLine);

// The process's own arguments without the program path.
std::vector<std::string> CommandLineToUtf8();

// True when one argument is exactly "--mcp" (case-sensitive, at any position).
bool IsServerMode(const std::vector<std::string>& arguments);

}  // namespace vellumar::host
