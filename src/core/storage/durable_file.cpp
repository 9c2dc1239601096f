#include "core/storage/durable_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace vellumar::durable {

namespace {

std::function<void(const std::string&)>& hook() {
  static std::function<void(const std::string&)> h;
  return h;
}

[[noreturn]] void fail(const char* what, const fs::path& a, int err, const fs::path& b = {}) {
  throw fs::filesystem_error(what, a, b, std::error_code(err, std::generic_category()));
}

void syncPath(const fs::path& path, int flags, const char* what) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail(what, path, errno);
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  const int err = errno;
  ::close(fd);
  // Some file systems cannot sync a folder (EINVAL); the rename itself still stands there.
  if (rc != 0 && !(err == EINVAL && (flags & O_DIRECTORY))) fail(what, path, err);
  step("synced " + path.filename().string());
}

fs::path folderOf(const fs::path& p) {
  const fs::path parent = p.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

void setStepHookForTesting(std::function<void(const std::string& step)> h) { hook() = std::move(h); }

void step(const std::string& description) {
  if (hook()) hook()(description);
}

void syncFile(const fs::path& file) { syncPath(file, O_RDONLY, "fsync"); }

void syncFolder(const fs::path& folder) { syncPath(folder, O_RDONLY | O_DIRECTORY, "fsync folder"); }

bool renameFile(const fs::path& from, const fs::path& to, RenameMode mode) {
  syncFile(from);
  const std::string names = from.filename().string() + " -> " + to.filename().string();
  step("rename " + names);
  int rc;
  if (mode == NoReplace) {
    rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EEXIST) return false;
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the flag: link() never replaces either, and unlink() ends the move.
      if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        fail("rename", from, errno, to);
      }
      rc = ::unlink(from.c_str());
    }
  } else {
    rc = ::rename(from.c_str(), to.c_str());
  }
  if (rc != 0) fail("rename", from, errno, to);
  step("renamed " + names);
  syncFolder(folderOf(to));
  return true;
}

}  // namespace vellumar::durable
