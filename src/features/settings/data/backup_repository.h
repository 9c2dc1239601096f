#pragma once
// Copies of the open ledger and the staging of a copy as the restore of the next start.
//
//   BackupRepository backups(db, settings);              // automatic folder: <app support>/backups
//   std::string p = backups.backupTo("/media/u/盘");     // ".../ledger-backup-20260301-093005.sqlite"
//   backups.backupNow();                                 // "ledger-auto-…", keeps the newest 10
//   for (const BackupFileInfo& f : backups.listAutoBackups()) ...;   // newest first
//   backups.setAutoEnabled(false);                       // setting auto_backup = "off"
//   std::optional<std::string> made = backups.autoBackupIfDue();     // the weekly start-up task
//   backups.restoreOnNextLaunch(p);                      // StateError with the validation message
//
// A backup is SQLite's VACUUM INTO on this connection: one consistent state of the whole file, also
// while agent servers write to it. It is written under a temporary name, synced, and only then takes
// its final name, so a listing never shows half a backup. Every failure passes to the caller.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/db/sqlite.h"
#include "core/utils/date_time.h"
#include "core/db/settings_repository.h"

namespace vellumar {

struct BackupFileInfo {
  std::string path;
  std::string name;  // file name only
  std::uintmax_t sizeBytes = 0;
  bool operator==(const BackupFileInfo&) const = default;
};

class BackupRepository {
 public:
  static constexpr const char* kAutoPrefix = "ledger-auto-";
  static constexpr const char* kManualPrefix = "ledger-backup-";
  static constexpr const char* kAutoEnabledKey = "auto_backup";
  static constexpr const char* kLastAutoKey = "last_auto_backup";
  static constexpr std::size_t kAutoKept = 10;
  static constexpr int64_t kAutoIntervalDays = 7;

  using FolderSource = std::function<std::string()>;

  // autoDir gives the automatic-backup folder; by default the per-user application-support folder
  // joined with "backups", also when VELLUMAR_DATA_DIR puts the ledger elsewhere.
  BackupRepository(db::Database& db, SettingsRepository& settings, FolderSource autoDir = defaultAutoDir);

  static std::string defaultAutoDir();
  std::string autoDir() const { return autoDir_(); }

  // Creates the folder (and its parents) and writes folder/prefix + fileStamp(now) + ".sqlite";
  // a second backup of the same second there (another click, another window) gets "-2", "-3", ….
  std::string backupTo(const std::string& folder, const std::string& prefix = kManualPrefix,
                       std::optional<DateTime> now = std::nullopt);
  // An automatic backup, then every automatic backup after the newest 10 is deleted.
  std::string backupNow(std::optional<DateTime> now = std::nullopt);
  // Files directly in the automatic folder named "ledger-auto-…" and ending ".sqlite", newest first
  // (by stamp, then by the number of a second backup of one second); empty without the folder.
  std::vector<BackupFileInfo> listAutoBackups() const;

  // On unless auto_backup is exactly "off".
  bool autoEnabled() const;
  void setAutoEnabled(bool on);

  // When on and due, backupNow and then last_auto_backup = the start time (ISO-8601, local, no
  // zone); returns the new file. Not due: nothing.
  std::optional<std::string> autoBackupIfDue();
  // Due when there is no readable last time, when at least 7 × 24 hours have passed, or when the
  // last time lies in the future (a clock once set wrong must not stop the weekly backups).
  static bool isDue(const std::optional<DateTime>& last, const DateTime& now);

  // Validates the file and stages it as the pending restore of this database (stageRestore).
  void restoreOnNextLaunch(const std::string& path);

 private:
  db::Database& db_;
  SettingsRepository& settings_;
  FolderSource autoDir_;
};

// The size of a backup as the data tab lists it: bytes / 1024 rounded half up, then " KB".
std::string backupSizeText(std::uintmax_t bytes);

}  // namespace vellumar
