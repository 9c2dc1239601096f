/*
 * Gives a test a fixed-size tmpfs that only a forked child sees. onSmallDisk forks, and the child
 * calls mountSmallDisk to enter a mount namespace of its own and mount the tmpfs there. The child
 * then runs the body and pipes back one marker byte followed by the body's text. fillDisk and
 * seenBy serve the body: the first fills the tmpfs to the last byte, the second reaches a
 * process's view of a folder from outside it.
 */
#include "support/small_disk.h"
#include "support/test_env.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace vellumar::testing {

namespace {

// Writes the text with a single write call; false when the file cannot be opened or fewer bytes
// are written than given.
bool writeText(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

}  // namespace

bool mountSmallDisk(const fs::path& folder, std::size_t bytes) {
  if (::unshare(CLONE_NEWNS) != 0) {
    // Without the right to mount: a user namespace of our own gives it, as this user's root.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // The kernel lets an unprivileged process write gid_map only after setgroups has been denied.
    writeText("/proc/self/setgroups", "deny");
    if (!writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  // Nothing mounted here reaches the namespace this one came from.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = "size=" + std::to_string(bytes);
  return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

std::optional<std::string> onSmallDisk(const fs::path& folder, std::size_t bytes,
                                       const std::function<std::string()>& body) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string answer;
    // The first byte of the reply: 'n' when no disk could be mounted, 'a' once the body has run;
    // the parent turns 'n' into nothing and otherwise returns what follows it.
    char kind = 'n';  // no disk
    if (mountSmallDisk(folder, bytes)) {
      kind = 'a';
      try {
        answer = body();
      } catch (const std::exception& e) {
        answer = std::string("uncaught: ") + e.what();
      }
    }
    writeWhole(pipeFds[1], std::string(1, kind) + answer);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  const std::string message = readWhole(pipeFds[0]);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (message.empty()) return std::string("child died");
  if (message[0] == 'n') return std::nullopt;
  return message.substr(1);
}

fs::path fillDisk(const fs::path& folder) {
  const fs::path filler = folder / "filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return filler;
  const std::vector<char> zeros(64 * 1024, 0);
  // Successful writes keep the piece size; each ENOSPC halves it, 65536, 32768, … 1, then 0, which
  // ends the loop with the file system full.
  for (std::size_t size = zeros.size(); size > 0;) {
    if (::write(fd, zeros.data(), size) < 0) {
      if (errno != ENOSPC) break;
      size /= 2;  // the last pages: smaller and smaller pieces until not one byte fits
    }
  }
  ::fsync(fd);
  ::close(fd);
  return filler;
}

// For pid 42 and /tmp/x this gives /proc/42/root/tmp/x; relative_path drops the leading slash so
// the join does not restart at the root.
fs::path seenBy(pid_t pid, const fs::path& folder) {
  return fs::path("/proc") / std::to_string(pid) / "root" / folder.relative_path();
}

}  // namespace vellumar::testing
