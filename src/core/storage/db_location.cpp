/*
 * Resolves the ledger's path once per process, caching the path or the exception in state shared
 * with the notice reader and the test reset under one mutex. When the data-folder environment
 * variable is unset, the first resolution first copies an earlier edition's data folder into the
 * per-user folder. migrateLegacyDataDir copies the other regular files first. It then brings the
 * database in under a temporary name, trims its bits with keepNoMoreOpen and renames it into place
 * through durable::renameFile, so the final name only ever holds a complete ledger.
 */
#include "core/storage/db_location.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>

#include "core/errors.h"
#include "core/storage/atomic_file.h"
#include "core/storage/durable_file.h"
#include "core/storage/file_mode.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace vellumar {

namespace {

// The earlier edition kept its data under this vendor folder of the roaming application data.
constexpr const char* kLegacyVendorFolder = "Ambrolo Studio";

// Guards the four values below; resolveDbPath writes gNotice while ledgerDbPath holds this lock,
// so the notice is set before any caller gets the path.
std::mutex gMutex;
bool gResolved = false;
std::string gPath;
std::exception_ptr gError;
std::string gNotice;

// legacyDataDirs takes a map, so this turns the real environment into one; an unset variable is
// absent from the map, not stored empty.
std::map<std::string, std::string> processEnvironment() {
  std::map<std::string, std::string> env;
  for (const char* name : {"APPDATA", "HOME", "USERPROFILE"}) {
    if (const char* v = std::getenv(name)) env[name] = v;
  }
  return env;
}

std::string resolveDbPath() {
  // An empty value counts as unset and falls through to the per-user folder; a set value that is
  // not an existing folder throws before any migration is tried.
  if (const char* dir = std::getenv("VELLUMAR_DATA_DIR"); dir && *dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
      throw StateError(std::string("数据目录不存在：") + dir + "（由环境变量 VELLUMAR_DATA_DIR 指定），请先创建该目录或改正设置");
    }
    return (fs::path(dir) / kDbFileName).string();
  }
  const std::string folder = platform::applicationSupportDir();
  // A failed copy only sets a notice: the path into the new folder is still returned, and the
  // program starts with whatever that folder holds.
  try {
    if (const auto copied = migrateLegacyDataDir(legacyDataDirs(processEnvironment()), folder)) {
      gNotice = "已把旧版「Ambrolo」的账本复制到新数据目录，旧数据原样保留在：" + *copied +
                "。AI 模型的 API Key 若显示缺失请重新填写。";
    }
  } catch (const std::exception& e) {
    gNotice = std::string("旧版账本迁移失败（") + e.what() +
              "），旧数据仍在原处，可在「设置 → 数据 → 从备份恢复」选择旧目录里的 ledger.sqlite 恢复";
  }
  return (fs::path(folder) / kDbFileName).string();
}

}  // namespace

std::string ledgerDbPath() {
  std::lock_guard<std::mutex> lock(gMutex);
  // gResolved is set before the attempt, so a throw is stored and rethrown on every later call
  // instead of being retried.
  if (!gResolved) {
    gResolved = true;
    try {
      gPath = resolveDbPath();
    } catch (...) {
      gError = std::current_exception();
    }
  }
  if (gError) std::rethrow_exception(gError);
  return gPath;
}

void resetLedgerDbPathForTesting() {
  std::lock_guard<std::mutex> lock(gMutex);
  gResolved = false;
  gPath.clear();
  gError = nullptr;
  gNotice.clear();
}

std::string legacyMigrationNotice() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gNotice;
}

std::vector<std::string> legacyDataDirs(const std::map<std::string, std::string>& environment) {
  const auto it = environment.find("APPDATA");
  // A missing or empty APPDATA yields no candidates, and the migration then copies nothing.
  if (it == environment.end() || it->second.empty()) return {};
  const fs::path vendor = fs::path(it->second) / kLegacyVendorFolder;
  return {(vendor / "Ambrolo").string(), (vendor / "Ambrolo Folio").string()};
}

namespace {

// The copy takes its source's bits; it also keeps to the umask, as every file of ours does.
void keepNoMoreOpen(const fs::path& copy, const fs::path& source) {
  // Example: copy 0644, umask 022, source 0600 gives 0644 & ~022 & 07700 = 0600, so group and
  // other read are removed; bits are only ever cleared, never added.
  const auto bits = static_cast<mode_t>(fs::status(copy).permissions()) & 07777;
  const mode_t wanted = bits & ~currentUmask() & sourceMask({source});
  if (wanted != bits) fs::permissions(copy, static_cast<fs::perms>(wanted), fs::perm_options::replace);
}

}  // namespace

std::optional<std::string> migrateLegacyDataDir(const std::vector<std::string>& candidates,
                                                const std::string& newFolder) {
  const fs::path target(newFolder);
  // A ledger already in the new folder wins: nothing is copied, so a later start never overwrites
  // it.
  if (fs::exists(target / kDbFileName)) return std::nullopt;
  const std::string* source = nullptr;
  for (const auto& c : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(fs::path(c) / kDbFileName, ec)) {
      source = &c;
      break;
    }
  }
  if (!source) return std::nullopt;
  const fs::path from(*source);
  fs::create_directories(target);
  // Entries are judged by symlink_status, so symbolic links and special files are neither followed
  // nor copied, and a file already present at the destination is left as it is.
  for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path rel = fs::relative(it->path(), from);
    if (rel == kDbFileName) continue;
    const auto status = it->symlink_status();
    if (fs::is_directory(status)) {
      fs::create_directories(target / rel);
    } else if (fs::is_regular_file(status)) {
      const fs::path dest = target / rel;
      fs::create_directories(dest.parent_path());
      if (!fs::exists(fs::symlink_status(dest))) {
        fs::copy_file(it->path(), dest);
        keepNoMoreOpen(dest, it->path());
      }
    }
  }
  // The database arrives last and only whole: copied under a temporary name, then renamed.
  const fs::path migrating = target / (std::string(kDbFileName) + ".migrating");
  // A leftover of a copy that failed last time goes first: it may be more open than this one.
  fs::remove(migrating);
  fs::copy_file(from / kDbFileName, migrating);
  keepNoMoreOpen(migrating, from / kDbFileName);
  // Its companions (copied above) reach the disk before the database takes its name.
  for (const char* suffix : {"-wal", "-journal"}) {
    const fs::path companion = target / (std::string(kDbFileName) + suffix);
    if (fs::exists(companion)) syncPath(companion);
  }
  // Syncs the copy, renames it over the final name and then syncs the folder.
  durable::renameFile(migrating, target / kDbFileName);
  return *source;
}

}  // namespace vellumar
