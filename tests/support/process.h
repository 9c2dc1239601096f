#pragma once
// Runs a program to its end with given arguments, environment changes, folder and standard input;
// collects its standard output, standard error and exit code.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vellumar::testing {

struct ProcessResult {
  int exitCode = -1;   // -1 when it did not exit normally
  int signal = 0;      // the signal that ended it, if any
  std::string out;
  std::string err;
};

struct ProcessOptions {
  // Variables to set; a value of std::nullopt removes the variable.
  std::map<std::string, std::optional<std::string>> env;
  std::string workingDir;
  std::string input;
};

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

}  // namespace vellumar::testing
