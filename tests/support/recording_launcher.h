#pragma once
// A ProcessLauncher that starts nothing: it records what would have been run or started, and run
// answers with a fixed status (nothing: the program could not be started).
#include <optional>
#include <string>
#include <vector>

#include "platform/process_launcher.h"

namespace vellumar::testing {

class RecordingLauncher : public platform::ProcessLauncher {
 public:
  explicit RecordingLauncher(std::optional<int> answer) : answer_(answer) {}
  std::optional<int> run(const std::vector<std::string>& argv) override {
    runs.push_back(argv);
    return answer_;
  }
  void start(const std::vector<std::string>& argv) override { starts.push_back(argv); }
  std::vector<std::vector<std::string>> runs, starts;

 private:
  std::optional<int> answer_;
};

}  // namespace vellumar::testing
