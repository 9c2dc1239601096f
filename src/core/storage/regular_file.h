#pragma once
// Files the program reads from folders that others can write to: the data folder beside the ledger
// (a staged restore, the marker an agent's write leaves, the audit log), the agent backups, a
// backup picked in a dialog. Something planted there under an expected name must not stop the
// program: opening a FIFO waits for a writer that never comes, and a link to /dev/zero never ends.
// So only regular files are opened, by an open that never blocks, checked with fstat before a byte
// is read, and read up to a bound.
//
//   auto bytes = readRegularFile(dir / "mcp_last_write.json", 64 * 1024);  // nothing: no file
//   requireDatabaseFiles(backupPath);   // before SQLite opens a file (and its -wal, -shm, -journal)
//   auto file = RegularFile::open(path, Links::Refuse);                    // a descriptor and its stat
//
// Something that is there but no regular file throws NotRegularFileError (its words name the kind
// and the path); more bytes than the bound throw FileTooLargeError. Both are refusals in words
// (StateError), shown as they are. Other failures throw std::filesystem::filesystem_error with the
// error number.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/errors.h"

namespace vellumar {

// Whether a symbolic link at the path itself is followed (a ledger the user placed elsewhere by a
// link) or refused (a file only the program itself makes under that name).
enum class Links { Follow, Refuse };

// "不是普通文件（命名管道）：<path>".
class NotRegularFileError : public StateError {
 public:
  NotRegularFileError(const std::filesystem::path& path, std::string kind);
  const std::filesystem::path& path() const { return path_; }
  // "命名管道", "设备文件", "文件夹", "符号链接", "套接字" or "特殊文件".
  const std::string& kind() const { return kind_; }

 private:
  std::filesystem::path path_;
  std::string kind_;
};

// "文件过大（超过 <bound> 字节）：<path>".
class FileTooLargeError : public StateError {
 public:
  FileTooLargeError(const std::filesystem::path& path, std::size_t bound);
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The kind of a file's mode in words ("命名管道" for a FIFO, ...); empty for a regular file.
std::string fileKindText(mode_t mode);

// A regular file open for reading. The open never blocks (O_NONBLOCK, which a regular file's reads
// ignore) and the file is checked twice: by the path before the open (so no device is ever
// opened) and by the descriptor after it (so a file swapped in between is refused too).
class RegularFile {
 public:
  // Nothing when nothing is at path (a dangling link counts as nothing with Links::Follow).
  static std::optional<RegularFile> open(const std::filesystem::path& path, Links links = Links::Follow);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  const struct stat& status() const { return status_; }
  int64_t size() const { return static_cast<int64_t>(status_.st_size); }

  // Everything from the start; throws FileTooLargeError when the file holds more than maxBytes.
  std::string readAll(std::size_t maxBytes) const;
  // Up to count bytes from offset (fewer at the end of the file).
  std::string readAt(int64_t offset, std::size_t count) const;

 private:
  RegularFile(int fd, const struct stat& status, std::filesystem::path path);
  int fd_ = -1;
  struct stat status_ {};
  std::filesystem::path path_;
};

// The whole file (RegularFile::open, then readAll), or nothing when nothing is at path.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                           Links links = Links::Follow);

// Throws NotRegularFileError when something other than a regular file is at path; false when
// nothing is there, true for a regular file. Opens nothing.
bool requireRegularFile(const std::filesystem::path& path, Links links = Links::Follow);

// Before SQLite opens a database file: the file and each of its companions (-wal, -shm,
// -journal), where there is one, must be a regular file. SQLite opens a companion it finds (a
// journal to see whether it is hot, a log to read it), and a read-only open of a FIFO waits for
// ever. Links apply to the database file; SQLite looks for the companions beside the file a link
// names and never follows a link of theirs, so neither is a link allowed for them here.
// True when the database file exists.
bool requireDatabaseFiles(const std::filesystem::path& path, Links links = Links::Follow);

}  // namespace vellumar
