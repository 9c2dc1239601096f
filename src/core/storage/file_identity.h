#pragma once
// Which file a path names right now (device and inode), so a connection kept open for a long time
// can tell that another program has replaced the file under it (a restore renamed over it, the
// file deleted and made again) and open the new one instead of reading a file nobody sees.
//
//   auto before = FileIdentity::of(path);     // nothing when there is no file
//   ... later ...
//   if (FileIdentity::of(path) != before) reopen();
#include <sys/types.h>

#include <optional>
#include <string>

namespace vellumar {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;

  // One stat call; nothing when the path names no file (or cannot be read).
  static std::optional<FileIdentity> of(const std::string& path);

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

}  // namespace vellumar
