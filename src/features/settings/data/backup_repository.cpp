#include "features/settings/data/backup_repository.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "core/storage/atomic_file.h"
#include "core/storage/backup_files.h"
#include "core/storage/database_copy.h"
#include "core/storage/durable_file.h"
#include "core/storage/file_mode.h"
#include "core/utils/clock.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace vellumar {

namespace {

constexpr int64_t kDayMs = 24LL * 60 * 60 * 1000;
constexpr std::string_view kSuffix = ".sqlite";

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

BackupRepository::BackupRepository(db::Database& db, SettingsRepository& settings, FolderSource autoDir)
    : db_(db), settings_(settings), autoDir_(std::move(autoDir)) {}

std::string BackupRepository::defaultAutoDir() {
  return (fs::path(platform::applicationSupportDir()) / "backups").string();
}

std::string BackupRepository::backupTo(const std::string& folder, const std::string& prefix,
                                       std::optional<DateTime> now) {
  fs::create_directories(folder);
  const fs::path stem = fs::path(folder) / (prefix + fileStamp(now.value_or(clock::now())));
  // A backup killed half-way left its temporary file; the next backup here clears it away.
  removeDeadTemporaries(folder, [&](std::string_view base) {
    return base.rfind(prefix, 0) == 0 && endsWith(std::string(base), std::string(kSuffix));
  });
  const fs::path temp = temporarySibling(folder, stem.filename().string() + std::string(kSuffix));
  std::error_code ignored;
  fs::path target;
  try {
    // A copy of the ledger is no more open than the ledger. SQLite writes it without a sync of its
    // own; this one sync puts it on the disk whole before it takes its name.
    copyDatabaseInto(db_.handle(), temp, derivedFileMode({db_.path()}));
    durable::syncFile(temp);
    // A second backup of the same second (another click, another window's automatic one into the
    // same folder) is kept under "-2", "-3", …: both stay.
    target = renameToFreeName(temp, stem, kSuffix);
  } catch (...) {
    fs::remove(temp, ignored);
    throw;
  }
  durable::syncFolder(target.parent_path());
  return target.string();
}

std::string BackupRepository::backupNow(std::optional<DateTime> now) {
  const std::string path = backupTo(autoDir(), kAutoPrefix, now);
  const auto all = listAutoBackups();
  for (std::size_t i = kAutoKept; i < all.size(); ++i) fs::remove(all[i].path);
  return path;
}

std::vector<BackupFileInfo> BackupRepository::listAutoBackups() const {
  const fs::path folder = autoDir();
  std::vector<BackupFileInfo> files;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kAutoPrefix, 0) != 0 || !endsWith(name, std::string(kSuffix))) continue;
    if (!entry.is_regular_file(ec)) continue;
    const std::uintmax_t size = entry.file_size(ec);
    files.push_back({entry.path().string(), name, ec ? 0 : size});
  }
  // By stamp, and within one second by number: "…-2.sqlite" was made after the plain name.
  const auto key = [](const BackupFileInfo& f) {
    const std::string_view name = f.name;
    const std::size_t prefix = std::string_view(kAutoPrefix).size();
    return stampAndNumber(name.substr(prefix, name.size() - prefix - kSuffix.size()));
  };
  std::sort(files.begin(), files.end(), [&](const auto& a, const auto& b) {
    const auto ka = key(a), kb = key(b);
    return ka != kb ? ka > kb : a.name > b.name;
  });
  return files;
}

bool BackupRepository::autoEnabled() const { return settings_.isOn(kAutoEnabledKey, true); }

void BackupRepository::setAutoEnabled(bool on) { settings_.setOn(kAutoEnabledKey, on); }

bool BackupRepository::isDue(const std::optional<DateTime>& last, const DateTime& now) {
  if (!last || *last > now) return true;
  return (now.ms - last->ms) / kDayMs >= kAutoIntervalDays;
}

std::optional<std::string> BackupRepository::autoBackupIfDue() {
  const DateTime now = clock::now();
  if (!autoEnabled()) return std::nullopt;
  std::optional<DateTime> last;
  if (const auto stored = settings_.get(kLastAutoKey)) last = DateTime::parseIso8601(*stored);
  if (!isDue(last, now)) return std::nullopt;
  std::string path = backupNow(now);
  // Only after the backup and its pruning succeeded: a failure is tried again at the next start.
  settings_.set(kLastAutoKey, now.toLocal().toIso8601());
  return path;
}

void BackupRepository::restoreOnNextLaunch(const std::string& path) { stageRestore(path, db_.path()); }

std::string backupSizeText(std::uintmax_t bytes) { return std::to_string((bytes + 512) / 1024) + " KB"; }

}  // namespace vellumar
