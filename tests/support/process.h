#pragma once
// Runs a program to its end with given arguments, environment changes, folder and standard input;
// collects its standard output, standard error and exit code.
#include <sys/types.h>

#include <functional>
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

// A second process: a forked child that runs body over and over until stop() (or the end of the
// scope), e.g. another program opening, writing and closing the ledger while a test works on it.
class ChildLoop {
 public:
  explicit ChildLoop(const std::function<void()>& body);
  ~ChildLoop();
  ChildLoop(const ChildLoop&) = delete;
  ChildLoop& operator=(const ChildLoop&) = delete;
  void stop();

 private:
  pid_t pid_ = -1;
  int gate_ = -1;  // its closing tells the child to end
};

}  // namespace vellumar::testing
