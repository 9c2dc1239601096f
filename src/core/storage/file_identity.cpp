/*
 * Captures which file a path names as its device and inode, using one stat that follows links and
 * returning nothing on any stat failure.
 */
#include "core/storage/file_identity.h"

#include <sys/stat.h>

namespace vellumar {

std::optional<FileIdentity> FileIdentity::of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

}  // namespace vellumar
