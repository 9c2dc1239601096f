#pragma once
// Starting other programs: always an argument vector handed to the program itself, never a shell,
// so no character of an argument (a blank, a quote, "$(…)", ";") can change what runs.
//
//   platform::ProcessLauncher& launcher = platform::systemLauncher();
//   std::optional<int> status = launcher.run({"dbus-send", "--session", ...});   // waits
//   launcher.start({"xdg-open", "/home/u/文件夹"}, [] { /* it ended with a failure */ });
//
// Tests hand their own ProcessLauncher to the code under test to record what it would start.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vellumar::platform {

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Runs argv[0] (looked up on PATH) with no input and its output discarded, and waits for it. The
  // exit status, or nothing when it could not be started or did not exit normally.
  virtual std::optional<int> run(const std::vector<std::string>& argv) = 0;
  // Starts argv[0] in a session of its own and returns at once; the child is reaped in the
  // background. Throws std::runtime_error when it cannot be started (e.g. not installed). `failed`
  // (may be empty) is called, on the reaping thread, when the program ends with a status other than
  // 0 or by a signal: xdg-open started fine but found no file manager or browser, say.
  virtual void start(const std::vector<std::string>& argv, std::function<void()> failed) = 0;
  // The same, for a program whose end nobody waits to hear of.
  void start(const std::vector<std::string>& argv) { start(argv, {}); }
};

// The launcher of this platform (posix_spawnp).
ProcessLauncher& systemLauncher();

}  // namespace vellumar::platform
