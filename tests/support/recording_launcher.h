#pragma once
// A ProcessLauncher that starts nothing: it records what would have been run or started, and run
// answers with a fixed status (nothing: the program could not be started). failStarted() plays a
// started program that ended with a failure (xdg-open that found no file manager).
#include <functional>
#include <optional>
#include <thread>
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
  using ProcessLauncher::start;
  void start(const std::vector<std::string>& argv, std::function<void()> failed) override {
    starts.push_back(argv);
    failures.push_back(std::move(failed));
  }
  // Calls the failure handler of the last start, on a thread of its own as the real reaper does.
  void failStarted() {
    if (failures.empty() || !failures.back()) return;
    std::thread(failures.back()).join();
  }
  // Changes what run answers from now on.
  void answer(std::optional<int> status) { answer_ = status; }
  std::vector<std::vector<std::string>> runs, starts;
  std::vector<std::function<void()>> failures;

 private:
  std::optional<int> answer_;
};

}  // namespace vellumar::testing
