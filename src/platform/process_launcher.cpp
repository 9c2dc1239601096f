/*
 * Starts other programs with posix_spawnp. SpawnSetup prepares the child: standard input and
 * output on /dev/null, standard error too when asked, no blocked signals, every signal at its
 * default action, and a new session when asked. Its spawn turns the argument vector into a
 * null-terminated char* array. run spawns quietly and blocks in waitpid, retrying on EINTR, and
 * gives the exit code only for a normal exit. start spawns in a new session, reports a failed
 * start on standard error and throws, then reaps the child on a detached thread that calls
 * `failed` on any other end than exit 0.
 */
#include "platform/process_launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vellumar::platform {

namespace {

// posix_spawn's attributes and file actions, released on every path.
class SpawnSetup {
 public:
  explicit SpawnSetup(bool quietErrors, bool newSession) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Standard output may carry a protocol (the server mode): a child never writes to it.
    posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (quietErrors) posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // An empty signal mask unblocks every signal in the child, and a full default set puts each
    // handled signal back to its default action, so nothing blocked or caught here carries over.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession) flags |= POSIX_SPAWN_SETSID;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setflags(&attr_, flags);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }

  // The child's pid, or the error number of a failed start.
  int spawn(const std::vector<std::string>& argv, pid_t& pid) {
    if (argv.empty() || argv[0].empty()) return EINVAL;
    std::vector<char*> args;
    // The c_str pointers stay valid while argv lives, which covers the call; posix_spawnp takes
    // char* const*, hence the const_cast.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return posix_spawnp(&pid, args[0], &actions_, &attr_, args.data(), environ);
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

class SystemLauncher final : public ProcessLauncher {
 public:
  std::optional<int> run(const std::vector<std::string>& argv) override {
    pid_t pid = 0;
    // The temporary SpawnSetup is destroyed at the end of this statement, after spawn has
    // returned.
    if (SpawnSetup(true, false).spawn(argv, pid) != 0) return std::nullopt;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return std::nullopt;
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
  }

  void start(const std::vector<std::string>& argv, std::function<void()> failed) override {
    pid_t pid = 0;
    if (const int err = SpawnSetup(false, true).spawn(argv, pid); err != 0) {
      const std::string program = argv.empty() ? std::string() : argv[0];
      std::fprintf(stderr, "vellumar: cannot start %s: %s\n", program.c_str(), std::strerror(err));
      throw std::runtime_error("无法启动 " + program +
                               (err == ENOENT ? std::string("：找不到这个程序") : "（错误 " + std::to_string(err) + "）"));
    }
    // Not waited for, but reaped when it ends, so it leaves no zombie.
    std::thread([pid, failed = std::move(failed)] {
      int status = 0;
      pid_t done = -1;
      while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      // done differs from pid when waitpid failed with an error other than EINTR, which counts as
      // a failure.
      const bool success = done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (!success && failed) failed();
    }).detach();
  }
};

}  // namespace

ProcessLauncher& systemLauncher() {
  static SystemLauncher launcher;
  return launcher;
}

}  // namespace vellumar::platform
