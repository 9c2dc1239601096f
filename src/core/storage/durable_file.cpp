/*
 * Wraps the atomic-file helpers in sync, rename and link sequences that report each step to an
 * optional test hook. renameFile and linkOrCopy both end with a sync of the target's folder. When
 * the file system refuses hard links, linkOrCopy falls back to a synced copy made under a
 * temporary sibling name.
 */
#include "core/storage/durable_file.h"

#include <sys/stat.h>

#include <system_error>

#include "core/storage/atomic_file.h"

namespace fs = std::filesystem;

namespace vellumar::durable {

namespace {

// A function-local static, so the hook exists on first use and one hook serves every step.
std::function<void(const std::string&)>& hook() {
  static std::function<void(const std::string&)> h;
  return h;
}

fs::path folderOf(const fs::path& p) {
  const fs::path parent = p.parent_path();
  // A bare file name has an empty parent; "." makes the folder sync target the current folder
  // instead of an empty path.
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

void setStepHookForTesting(std::function<void(const std::string& step)> h) { hook() = std::move(h); }

void step(const std::string& description) {
  if (hook()) hook()(description);
}

void syncFile(const fs::path& file) {
  syncPath(file);
  step("synced " + file.filename().string());
}

void syncFolder(const fs::path& folder) {
  syncPath(folder);
  step("synced " + folder.filename().string());
}

bool renameFile(const fs::path& from, const fs::path& to, RenameMode mode) {
  // The source is synced before the rename, so the new name never points at data still only in
  // cache.
  syncFile(from);
  const std::string names = from.filename().string() + " -> " + to.filename().string();
  step("rename " + names);
  if (mode == NoReplace) {
    try {
      renameNoReplace(from, to);
    } catch (const fs::filesystem_error& e) {
      // On an existing target no "renamed" step is reported and the folder is not synced.
      if (e.code() == std::errc::file_exists) return false;
      throw;
    }
  } else {
    fs::rename(from, to);
  }
  step("renamed " + names);
  syncFolder(folderOf(to));
  return true;
}

namespace {

// Errors of a file system that has no hard links (FAT, some network shares).
bool withoutHardLinks(const std::error_code& code) {
  return code == std::errc::operation_not_permitted || code == std::errc::operation_not_supported ||
         code == std::errc::cross_device_link || code == std::errc::too_many_links;
}

// A whole copy of the regular file `from` under the new name `to`, never replacing one; false when
// `to` exists.
bool copyUnderNewName(const fs::path& from, const fs::path& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw fs::filesystem_error("cannot copy", from, std::make_error_code(std::errc::operation_not_supported));
  const fs::path temp = temporarySibling(folderOf(to), to.filename().string());
  try {
    fs::copy_file(from, temp);
    // Sets the copy to exactly the source's bits (st_mode & 07777) before it is synced and named.
    fs::permissions(temp, fs::perms(st.st_mode & 07777));
    syncPath(temp);
    renameNoReplace(temp, to);
  } catch (const fs::filesystem_error& e) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    if (e.code() == std::errc::file_exists) return false;
    throw;
  }
  return true;
}

}  // namespace

bool linkOrCopy(const fs::path& from, const fs::path& to) {
  const std::string names = from.filename().string() + " -> " + to.filename().string();
  step("link " + names);
  try {
    if (!linkNoReplace(from, to)) return false;
  } catch (const fs::filesystem_error& e) {
    // Only the codes withoutHardLinks lists lead to a copy; any other error, such as a missing
    // source, is rethrown.
    if (!withoutHardLinks(e.code())) throw;
    if (!copyUnderNewName(from, to)) return false;
  }
  // Reported as linked even when a copy was made instead.
  step("linked " + names);
  syncFolder(folderOf(to));
  return true;
}

}  // namespace vellumar::durable
