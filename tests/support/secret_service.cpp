/*
 * Provides a Secret Service for tests. If the environment already names a session bus, it is used
 * as it is. Otherwise a private dbus-daemon and an unlocked gnome-keyring-daemon are started in a
 * temporary folder, once per process. Failure yields a reason text, and the session lives in a
 * function-local static so the bus is stopped when the process exits.
 */
#include "support/secret_service.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/utils/text.h"
#include "support/process.h"
#include "support/test_env.h"

namespace vellumar::testing {

namespace {

// The private session of this process: its folder and the bus daemon it started.
struct PrivateSession {
  TempDir dir;
  pid_t busPid = 0;
  ~PrivateSession() {
    // The keyring daemon ends by itself once its bus is gone.
    if (busPid > 0) ::kill(busPid, SIGTERM);
  }
};

// The program's path from PATH, or empty.
std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  for (const std::string& dir : text::split(path ? path : "/usr/bin:/bin", ":")) {
    // An empty PATH entry stands for the current folder.
    const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

std::optional<std::string> startPrivateSession(std::unique_ptr<PrivateSession>& session) {
  session = std::make_unique<PrivateSession>();
  const std::filesystem::path data = session->dir / "data";
  const std::filesystem::path runtime = session->dir / "runtime";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);

  const std::string busProgram = findProgram("dbus-daemon");
  const std::string keyringProgram = findProgram("gnome-keyring-daemon");
  if (busProgram.empty()) return std::string("no dbus-daemon on PATH (Debian package dbus-daemon)");
  if (keyringProgram.empty()) return std::string("no gnome-keyring-daemon on PATH (Debian package gnome-keyring)");

  const ProcessResult bus =
      runProcess(busProgram, {"--session", "--fork", "--nosyslog", "--print-address=1", "--print-pid=1"});
  const auto lines = text::split(bus.out, "\n");
  if (bus.exitCode != 0 || lines.size() < 2 || lines[0].empty())
    return "cannot start a private D-Bus session (dbus-daemon exited with " + std::to_string(bus.exitCode) + "): " +
           bus.err;
  session->busPid = static_cast<pid_t>(std::atoll(lines[1].c_str()));
  ::setenv("DBUS_SESSION_BUS_ADDRESS", lines[0].c_str(), 1);

  ProcessOptions options;
  options.env = {{"DBUS_SESSION_BUS_ADDRESS", lines[0]},
                 {"XDG_DATA_HOME", data.string()},
                 {"XDG_RUNTIME_DIR", runtime.string()}};
  // Standard input supplies the password that --unlock uses for the keyring.
  options.input = "vellumar-test";
  const ProcessResult keyring = runProcess(keyringProgram, {"--unlock", "--components=secrets"}, options);
  if (keyring.exitCode != 0)
    return "gnome-keyring-daemon exited with " + std::to_string(keyring.exitCode) + ": " + keyring.err;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> secretServiceUnavailable() {
  static std::once_flag once;
  static std::unique_ptr<PrivateSession> session;
  static std::optional<std::string> reason;
  std::call_once(once, [] {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus && *bus) return;  // the test script's session, with its keyring
    // reason stays empty when the private session came up; the static session keeps the bus
    // running until the process exits.
    reason = startPrivateSession(session);
  });
  return reason;
}

}  // namespace vellumar::testing
