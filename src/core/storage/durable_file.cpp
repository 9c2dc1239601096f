#include "core/storage/durable_file.h"

#include <system_error>

#include "core/storage/atomic_file.h"

namespace fs = std::filesystem;

namespace vellumar::durable {

namespace {

std::function<void(const std::string&)>& hook() {
  static std::function<void(const std::string&)> h;
  return h;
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

void syncFile(const fs::path& file) {
  syncPath(file);
  step("synced " + file.filename().string());
}

void syncFolder(const fs::path& folder) {
  syncPath(folder);
  step("synced " + folder.filename().string());
}

bool renameFile(const fs::path& from, const fs::path& to, RenameMode mode) {
  syncFile(from);
  const std::string names = from.filename().string() + " -> " + to.filename().string();
  step("rename " + names);
  if (mode == NoReplace) {
    try {
      renameNoReplace(from, to);
    } catch (const fs::filesystem_error& e) {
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

}  // namespace vellumar::durable
