#include "core/storage/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "core/storage/durable_file.h"
#include "core/storage/file_mode.h"

namespace fs = std::filesystem;

namespace vellumar {

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int err) {
  throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

// Writes every byte (write may take fewer at a time).
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes, syncs and closes fd; on failure closes it and throws with the errno of the failing step.
void finish(int fd, const fs::path& path, std::string_view bytes) {
  const char* step = nullptr;
  if (!writeAll(fd, bytes))
    step = "cannot write";
  else if (::fsync(fd) != 0)
    step = "cannot sync";
  const int err = errno;
  if (::close(fd) != 0 && !step) fail("cannot close", path, errno);
  if (step) fail(step, path, err);
}

fs::path folderOf(const fs::path& path) {
  const fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

fs::path resolveSymlinks(const fs::path& path) {
  fs::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
    const fs::path target = fs::read_symlink(current, ec);
    if (ec) fail("cannot read the link", current, ec.value());
    current = target.is_absolute() ? target : folderOf(current) / target;
  }
  fail("too many links", path, ELOOP);
}

fs::path temporarySibling(const fs::path& folder, std::string_view base) {
  static std::atomic<unsigned> counter{0};
  return folder / ("." + std::string(base) + ".tmp-" + std::to_string(::getpid()) + "-" +
                   std::to_string(counter.fetch_add(1)));
}

bool processRuns(long pid) {
  if (pid <= 0) return true;  // never guess about a name we cannot read
  if (pid == static_cast<long>(::getpid())) return true;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

int removeDeadTemporaries(const fs::path& folder, const std::function<bool(std::string_view base)>& ours) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  int removed = 0;
  for (const fs::directory_entry& entry : it) {
    std::string name = entry.path().filename().string();
    // "." + base + ".tmp-" + pid + "-" + counter, and what SQLite keeps beside such a file while it
    // writes it (a copy by VACUUM INTO has its -journal): a process killed then leaves both.
    for (std::string_view suffix : {"-journal", "-wal", "-shm"}) {
      if (name.size() > suffix.size() && std::string_view(name).substr(name.size() - suffix.size()) == suffix) {
        name.resize(name.size() - suffix.size());
        break;
      }
    }
    const auto mark = name.rfind(".tmp-");
    if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 1) continue;
    const std::string tail = name.substr(mark + 5);
    const auto dash = tail.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == tail.size()) continue;
    const std::string pidText = tail.substr(0, dash);
    const std::string counter = tail.substr(dash + 1);
    auto digits = [](const std::string& t) {
      return !t.empty() && t.size() < 12 && t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(pidText) || !digits(counter)) continue;
    if (!ours(std::string_view(name).substr(1, mark - 1))) continue;
    if (processRuns(std::stol(pidText))) continue;
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    if (fs::remove(entry.path(), ec)) ++removed;
  }
  return removed;
}

void syncPath(const fs::path& path) {
  // Only a file or a folder has anything to sync. Anything else (a FIFO, whose open would wait for
  // a writer, a device a link names) is moved or kept without one, and never opened.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) fail("cannot open to sync", path, errno);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fail("cannot open to sync", path, errno);
  if (::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
    ::close(fd);
    return;
  }
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  // Some file systems cannot sync a folder (EINVAL); their renames are as durable as they get.
  if (rc != 0 && err != EINVAL) fail("cannot sync", path, err);
}

void writeFileAtomically(const fs::path& path, std::string_view bytes, const std::vector<fs::path>& modeSources,
                         const AtomicWrite& how) {
  const fs::path target = how.followLinks ? resolveSymlinks(path) : path;
  const fs::path folder = folderOf(target);
  const std::string name = target.filename().string();
  removeDeadTemporaries(folder, [&](std::string_view base) { return base == name; });
  struct stat existing {};
  // Not following links, only the bits of a regular file of that name are kept.
  const bool exists = how.followLinks ? ::stat(target.c_str(), &existing) == 0
                                      : ::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  const mode_t mode = (exists ? (existing.st_mode & 07777) : newFileMode()) & sourceMask(modeSources);
  // Created with no more than its final bits: nobody can open it while it is more open.
  const fs::path temp = temporarySibling(folder, name);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0666);
  if (fd < 0) fail("cannot create", temp, errno);
  try {
    if (::fchmod(fd, mode) != 0) {
      const int err = errno;
      ::close(fd);
      fail("cannot set the permissions of", temp, err);
    }
    finish(fd, temp, bytes);
    durable::step("written " + temp.filename().string());
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) fail("cannot replace", target, ec.value());
  } catch (...) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
  if (how.syncFolder) syncPath(folder);
}

bool writeNewFile(const fs::path& path, std::string_view bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    fail("cannot create", path, errno);
  }
  try {
    finish(fd, path, bytes);
  } catch (...) {
    std::error_code ignored;
    fs::remove(path, ignored);
    throw;
  }
  return true;
}

void renameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno == EEXIST) fail("the file exists already", to, EEXIST);
  if (errno != EINVAL && errno != ENOSYS) fail("cannot rename", from, errno);
  // No atomic no-replace rename here: a hard link refuses an existing name just as well.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return;
  }
  if (errno == EEXIST) fail("the file exists already", to, EEXIST);
  // No hard links either (FAT, some network shares): check, then rename.
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec))) fail("the file exists already", to, EEXIST);
  fs::rename(from, to, ec);
  if (ec) fail("cannot rename", from, ec.value());
}

fs::path numberedName(const fs::path& stem, int64_t number, std::string_view suffix) {
  return stem.string() + (number <= 1 ? std::string() : "-" + std::to_string(number)) + std::string(suffix);
}

fs::path takeFreeName(const fs::path& stem, std::string_view suffix, const std::function<bool(const fs::path&)>& take,
                      int64_t first) {
  for (int64_t n = std::max<int64_t>(first, 1);; ++n) {
    const fs::path name = numberedName(stem, n, suffix);
    if (take(name)) return name;
  }
}

fs::path renameToFreeName(const fs::path& from, const fs::path& stem, std::string_view suffix, int64_t first) {
  return takeFreeName(
      stem, suffix,
      [&](const fs::path& name) {
        try {
          renameNoReplace(from, name);
          return true;
        } catch (const fs::filesystem_error& e) {
          if (e.code().value() == EEXIST) return false;
          throw;
        }
      },
      first);
}

bool linkNoReplace(const fs::path& from, const fs::path& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  fail("cannot link", from, errno);
}

}  // namespace vellumar
