/*
 * Opens and reads files only after proving they are regular, so a FIFO, device or link planted
 * under an expected name is refused rather than waited on. RegularFile::open checks the path with
 * statusAt, opens without blocking, then checks the descriptor again with fstat. readAll then
 * reads through readAt up to a byte bound. requireDatabaseFiles applies the same path check to a
 * database and its SQLite companions before SQLite touches them.
 */
#include "core/storage/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "core/storage/atomic_file.h"

namespace fs = std::filesystem;

namespace vellumar {

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int err) {
  throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

// The status of what is at path: nothing when nothing is there (ENOENT, and with Follow a dangling
// link); other failures throw.
std::optional<struct stat> statusAt(const fs::path& path, Links links) {
  struct stat st {};
  const int rc = links == Links::Follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc == 0) return st;
  // With Follow a dangling link also gives ENOENT and so counts as nothing there; any other errno,
  // such as EACCES, throws.
  if (errno == ENOENT) return std::nullopt;
  fail("cannot read the status of", path, errno);
}

}  // namespace

NotRegularFileError::NotRegularFileError(const fs::path& path, std::string kind)
    : StateError("不是普通文件（" + kind + "）：" + path.string()), path_(path), kind_(std::move(kind)) {}

FileTooLargeError::FileTooLargeError(const fs::path& path, std::size_t bound)
    : StateError("文件过大（超过 " + std::to_string(bound) + " 字节）：" + path.string()), path_(path) {}

std::string fileKindText(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISFIFO(mode)) return "命名管道";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "设备文件";
  if (S_ISDIR(mode)) return "文件夹";
  if (S_ISLNK(mode)) return "符号链接";
  if (S_ISSOCK(mode)) return "套接字";
  return "特殊文件";
}

bool requireRegularFile(const fs::path& path, Links links) {
  const auto st = statusAt(path, links);
  if (!st) return false;
  if (!S_ISREG(st->st_mode)) throw NotRegularFileError(path, fileKindText(st->st_mode));
  return true;
}

bool requireDatabaseFiles(const fs::path& path, Links links) {
  const bool exists = requireRegularFile(path, links);
  // SQLite names the companions after the file a link names.
  const fs::path file = links == Links::Follow ? resolveSymlinks(path) : path;
  // Companions must be regular files when present, but a missing one is fine: each check's result
  // is dropped, and only the database file's existence is returned.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) requireRegularFile(file.string() + suffix, Links::Refuse);
  return exists;
}

RegularFile::RegularFile(int fd, const struct stat& status, fs::path path)
    : fd_(fd), status_(status), path_(std::move(path)) {}

// The moved-from object gets -1, so only one destructor closes the descriptor.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), status_(other.status_), path_(std::move(other.path_)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before the other one is taken over.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    status_ = other.status_;
    path_ = std::move(other.path_);
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<RegularFile> RegularFile::open(const fs::path& path, Links links) {
  // Looked at first, so that no device or FIFO is ever opened (opening some devices does things).
  if (!requireRegularFile(path, links)) return std::nullopt;
  // Under Refuse, O_NOFOLLOW makes a link at the path fail with ELOOP, which is reported below as
  // a symbolic link rather than as a plain open failure.
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return std::nullopt;  // gone in between
    if (err == ELOOP && links == Links::Refuse) throw NotRegularFileError(path, fileKindText(S_IFLNK));
    fail("cannot open", path, err);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    fail("cannot read the status of", path, err);
  }
  // Whatever was swapped in after the first look is refused as well.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw NotRegularFileError(path, fileKindText(st.st_mode));
  }
  return RegularFile(fd, st, path);
}

std::string RegularFile::readAll(std::size_t maxBytes) const {
  // A negative st_size is taken as 0; a file already over the bound throws before anything is
  // read.
  const uint64_t size = status_.st_size > 0 ? static_cast<uint64_t>(status_.st_size) : 0;
  if (size > maxBytes) throw FileTooLargeError(path_, maxBytes);
  std::string out = readAt(0, static_cast<std::size_t>(size));
  // It may have grown since the fstat: read on up to the bound, and one byte past it says whether
  // it now holds more.
  for (;;) {
    // Example: with maxBytes 100 and 100 bytes read, room is 1. A one-byte read then makes 101
    // bytes and throws, while an empty read ends the loop. A file that shrank ends on the first
    // empty read.
    const std::size_t room = maxBytes - std::min(out.size(), maxBytes) + 1;
    const std::string more = readAt(static_cast<int64_t>(out.size()), std::min<std::size_t>(room, 65536));
    if (more.empty()) break;
    out += more;
    if (out.size() > maxBytes) throw FileTooLargeError(path_, maxBytes);
  }
  return out;
}

std::string RegularFile::readAt(int64_t offset, std::size_t count) const {
  std::string out;
  out.resize(count);
  std::size_t done = 0;
  while (done < count) {
    // pread leaves the descriptor's offset alone, so a read at any offset needs no seek.
    const ssize_t n = ::pread(fd_, out.data() + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot read", path_, errno);
    // End of file stops the read early; the string is then shrunk to the bytes actually read.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return out;
}

std::optional<std::string> readRegularFile(const fs::path& path, std::size_t maxBytes, Links links) {
  auto file = RegularFile::open(path, links);
  if (!file) return std::nullopt;
  // The descriptor is closed after the read, when the optional goes out of scope.
  return file->readAll(maxBytes);
}

}  // namespace vellumar
