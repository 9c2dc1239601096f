/*
 * Tests BackupRepository across several paths: copying the whole ledger into a folder the user
 * picks or into a per-user automatic folder, the weekly due check kept in the "last_auto_backup"
 * setting, and the "auto_backup" switch. It also covers pruning the automatic folder to ten files
 * and staging a validated copy that replaces the ledger at next launch. The fixture builds the
 * settings and the repository over the base fixture's database. It gives the automatic folder as a
 * callback that reads `autoFolder` at each call, so a test can move it between calls. The pinned
 * zone and fixed clock make every file name and stored time predictable.
 */
#include "features/settings/data/backup_repository.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "core/db/app_database.h"
#include "core/errors.h"
#include "core/storage/backup_files.h"
#include "core/utils/clock.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace vellumar {
namespace {

using testing::readFile;
using testing::TempDir;

// Unlike a writer that makes folders, this one expects the folder to exist; callers create it
// first or rely on a backup having created it.
void writeFile(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class BackupRepositoryTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    settings = std::make_unique<SettingsRepository>(*db);
    // The callback captures `this` and reads `autoFolder` when called, which lets the due-check
    // cases give each case a folder of its own.
    repo = std::make_unique<BackupRepository>(*db, *settings, [this] { return autoFolder.string(); });
  }
  // The repository holds the database and the settings, so it is released first, then the
  // settings, before the base fixture closes the database.
  void TearDown() override {
    repo.reset();
    settings.reset();
    LedgerTest::TearDown();
  }

  testing::ScopedTz tz{"Asia/Shanghai"};
  // The clock carries 123 ms, which appear in the stored time but not in the file name that is
  // made at whole seconds.
  clock::ScopedFixedClock fixed{DateTime::local(2026, 3, 1, 9, 30, 5, 123)};
  TempDir other;
  // This folder does not exist at start; the repository must create it on the first automatic
  // backup.
  fs::path autoFolder = other / "app-support/backups";
  std::unique_ptr<SettingsRepository> settings;
  std::unique_ptr<BackupRepository> repo;
};

TEST_F(BackupRepositoryTest, TheFirstStartMakesOneAndStoresItsTime) {
  account("钱包", AccountKind::cash, 1234);
  EXPECT_FALSE(fs::exists(autoFolder));
  EXPECT_TRUE(repo->listAutoBackups().empty());

  const auto made = repo->autoBackupIfDue();
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, (autoFolder / "ledger-auto-20260301-093005.sqlite").string());
  EXPECT_EQ(settings->get("last_auto_backup"), "2026-03-01T09:30:05.123");
  EXPECT_EQ(namesIn(autoFolder), std::vector<std::string>{"ledger-auto-20260301-093005.sqlite"});

  // The next start, a minute later, finds nothing due.
  fixed.advance(60'000);
  EXPECT_FALSE(repo->autoBackupIfDue());
  EXPECT_EQ(repo->listAutoBackups().size(), 1u);
}

TEST_F(BackupRepositoryTest, ABackupIsTheWholeLedgerAtTheCurrentVersion) {
  const int64_t wallet = account("钱包", AccountKind::cash, 1234);
  const std::string path = repo->backupTo((other / "u盘").string());
  EXPECT_EQ(path, (other / "u盘" / "ledger-backup-20260301-093005.sqlite").string());
  EXPECT_EQ(validateBackupFile(path), std::nullopt);

  db::Database copy(path, SQLITE_OPEN_READONLY);
  // The copy carries the current schema version, and every table that the application lists exists
  // in it.
  EXPECT_EQ(copy.queryInt("PRAGMA user_version"), AppDatabase::kSchemaVersion);
  EXPECT_EQ(copy.queryInt("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"), 21);
  for (const std::string& table : AppDatabase::allTableNames())
    EXPECT_TRUE(copy.queryInt("SELECT count(*) FROM sqlite_master WHERE name = ?", table) == 1) << table;
  EXPECT_EQ(testing::accountBalance(copy, wallet), 1234);
  // No temporary file is left beside it.
  EXPECT_EQ(namesIn(other / "u盘"), std::vector<std::string>{"ledger-backup-20260301-093005.sqlite"});
}

TEST_F(BackupRepositoryTest, AFolderWithAnApostropheIsUsedAsItIs) {
  // The folder name holds quotes and SQL text; the file is made at that literal path, and the
  // ledgers table still holds its one row.
  const fs::path folder = other / "it's 备份'; DROP TABLE ledgers; --";
  const std::string path = repo->backupTo(folder.string(), "ledger-backup-");
  EXPECT_EQ(path, (folder / "ledger-backup-20260301-093005.sqlite").string());
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(validateBackupFile(path), std::nullopt);
  EXPECT_EQ(testing::rowCount(*db, "ledgers"), 1);
}

// Backups of the same second into one folder (a second click, another window) are all kept, each
// under a name of its own, and none replaces another.
TEST_F(BackupRepositoryTest, BackupsWithinTheSameSecondAreAllKept) {
  // The first copy is taken before the account exists, so a later overwrite would show up as
  // changed bytes.
  const std::string first = repo->backupTo(other.str());
  const std::string before = readFile(first);
  account("钱包", AccountKind::cash, 1);
  const std::string second = repo->backupTo(other.str());
  const std::string third = repo->backupTo(other.str());
  EXPECT_EQ(second, (other / "ledger-backup-20260301-093005-2.sqlite").string());
  EXPECT_EQ(third, (other / "ledger-backup-20260301-093005-3.sqlite").string());
  EXPECT_EQ(readFile(first), before);
  EXPECT_EQ(validateBackupFile(second), std::nullopt);
  db::Database copy(second, SQLITE_OPEN_READONLY);
  EXPECT_EQ(copy.queryInt("SELECT count(*) FROM accounts WHERE name = '钱包'"), 1);
  // Sorted by name, "-2" and "-3" come before the plain name because '-' sorts before '.'.
  EXPECT_EQ(namesIn(other.path()), (std::vector<std::string>{"ledger-backup-20260301-093005-2.sqlite",
                                                             "ledger-backup-20260301-093005-3.sqlite",
                                                             "ledger-backup-20260301-093005.sqlite"}));
}

// Two windows on two data folders share the per-user automatic-backup folder: started in the same
// second, each keeps its backup, listed newest first (the later one of the second first), and the
// pruning counts them in that order.
TEST_F(BackupRepositoryTest, TwoLedgersBackedUpAutomaticallyInTheSameSecondKeepBoth) {
  account("钱包", AccountKind::cash, 1);
  TempDir secondFolder;
  // A second ledger in its own folder shares the same automatic folder, so the names of both
  // ledgers collide in one second.
  auto secondDb = AppDatabase::open((secondFolder / "ledger.sqlite").string());
  SettingsRepository secondSettings(*secondDb);
  BackupRepository secondRepo(*secondDb, secondSettings, [this] { return autoFolder.string(); });

  const auto mine = repo->autoBackupIfDue();
  const auto theirs = secondRepo.autoBackupIfDue();
  ASSERT_TRUE(mine && theirs);
  EXPECT_EQ(*mine, (autoFolder / "ledger-auto-20260301-093005.sqlite").string());
  EXPECT_EQ(*theirs, (autoFolder / "ledger-auto-20260301-093005-2.sqlite").string());
  // Each copy holds its own ledger: one account in the first and none in the second.
  EXPECT_EQ(db::Database(*mine, SQLITE_OPEN_READONLY).queryInt("SELECT count(*) FROM accounts"), 1);
  EXPECT_EQ(db::Database(*theirs, SQLITE_OPEN_READONLY).queryInt("SELECT count(*) FROM accounts"), 0);

  // Older ones of other seconds, and more of this one, up to the limit.
  for (int day = 1; day <= 8; ++day) {
    char name[64];
    std::snprintf(name, sizeof name, "ledger-auto-202602%02d-080000.sqlite", day);
    writeFile(autoFolder / name, "old");
  }
  // `backupNow` is not gated by the due check, so it runs even though this ledger has just backed
  // up.
  const std::string third = secondRepo.backupNow();
  EXPECT_EQ(third, (autoFolder / "ledger-auto-20260301-093005-3.sqlite").string());
  std::vector<std::string> listed;
  for (const auto& f : repo->listAutoBackups()) listed.push_back(f.name);
  // Newest first, and within one second the highest suffix first.
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "ledger-auto-20260301-093005-3.sqlite", "ledger-auto-20260301-093005-2.sqlite",
                        "ledger-auto-20260301-093005.sqlite", "ledger-auto-20260208-080000.sqlite",
                        "ledger-auto-20260207-080000.sqlite", "ledger-auto-20260206-080000.sqlite",
                        "ledger-auto-20260205-080000.sqlite", "ledger-auto-20260204-080000.sqlite",
                        "ledger-auto-20260203-080000.sqlite", "ledger-auto-20260202-080000.sqlite"}));
  EXPECT_FALSE(fs::exists(autoFolder / "ledger-auto-20260201-080000.sqlite"));
}

// The due check counts stored times seven days old or more, and stored times that are missing,
// blank, unreadable or in the future. A time one millisecond short of seven days is not due. A
// stored time with microseconds is compared at full precision: exactly seven days is due, one
// millisecond later is not.
TEST_F(BackupRepositoryTest, DueAfterSevenTimesTwentyFourHoursOrWithoutAReadableTime) {
  const DateTime now = clock::now();
  constexpr int64_t kHour = 3600'000;
  struct Case {
    std::optional<std::string> stored;
    bool due;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {now.addMs(-(6 * 24 + 23) * kHour).toIso8601(), false},
      {now.addMs(-7 * 24 * kHour).toIso8601(), true},
      {now.addMs(-7 * 24 * kHour + 1).toIso8601(), false},
      {now.addMs(-30 * 24 * kHour).toIso8601(), true},
      {"2026-02-22T09:30:05.123456", true},  // microseconds, exactly 7 days
      {"2026-02-22T09:30:05.124", false},
      {"不是时间", true},
      {"", true},
      {"2026-13-01T00:00:00", true},
      // A clock once set wrong left a time in the future: due, or weekly backups would stop.
      {now.addMs(kHour).toIso8601(), true},
      {"2099-01-01T00:00:00.000", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh folder per case keeps earlier cases' files from colliding with or being pruned by
    // this one.
    autoFolder = other / ("case" + std::to_string(n++));
    if (c.stored)
      settings->set("last_auto_backup", *c.stored);
    else
      settings->remove("last_auto_backup");
    const auto made = repo->autoBackupIfDue();
    EXPECT_EQ(made.has_value(), c.due) << (c.stored ? *c.stored : "(none)");
    // When due, the stored time becomes `now` in ISO form; otherwise the stored value, or its
    // absence, is kept as it was.
    EXPECT_EQ(settings->get("last_auto_backup"), c.due ? std::optional<std::string>(now.toIso8601()) : c.stored);
  }
}

// When switched off, no folder is created and no time is stored. Only the exact text "off"
// disables backups: an uppercase "OFF" written straight into the table still counts as on.
TEST_F(BackupRepositoryTest, OnlyExactlyOffSwitchesAutomaticBackupsOff) {
  EXPECT_TRUE(repo->autoEnabled());
  repo->setAutoEnabled(false);
  EXPECT_EQ(settings->get("auto_backup"), "off");
  EXPECT_FALSE(repo->autoEnabled());
  EXPECT_FALSE(repo->autoBackupIfDue());
  EXPECT_FALSE(fs::exists(autoFolder));
  EXPECT_FALSE(settings->get("last_auto_backup"));

  // As a file from elsewhere may hold it (no writer stores it).
  settings->database().run("UPDATE app_settings SET value = 'OFF' WHERE key = 'auto_backup'");
  EXPECT_TRUE(repo->autoEnabled());
  EXPECT_TRUE(repo->autoBackupIfDue());

  repo->setAutoEnabled(true);
  EXPECT_EQ(settings->get("auto_backup"), "on");
}

// Ten old backups plus the new one make eleven, and pruning removes the oldest. Files that do not
// match the automatic pattern, and a directory that does, are neither listed nor removed.
TEST_F(BackupRepositoryTest, TheEleventhPrunesToTenAndLeavesOtherFiles) {
  fs::create_directories(autoFolder);
  for (int day = 1; day <= 10; ++day) {
    char name[64];
    std::snprintf(name, sizeof name, "ledger-auto-202602%02d-080000.sqlite", day);
    writeFile(autoFolder / name, "old");
  }
  const std::vector<std::string> strangers = {
      "ledger-backup-20260101-000000.sqlite",    // a backup of the user's choice
      "ledger-auto-20260101-000000.sqlite-wal",  // not ".sqlite" at the end
      "notes.txt",
      "ledger-auto-.sqlite.bak",
  };
  for (const auto& s : strangers) writeFile(autoFolder / s, "keep");
  fs::create_directory(autoFolder / "ledger-auto-00000000-000000.sqlite");  // a folder, not a file

  const std::string made = repo->backupNow();
  EXPECT_EQ(made, (autoFolder / "ledger-auto-20260301-093005.sqlite").string());

  const auto listed = repo->listAutoBackups();
  ASSERT_EQ(listed.size(), 10u);
  EXPECT_EQ(listed.front().name, "ledger-auto-20260301-093005.sqlite");
  EXPECT_EQ(listed.front().path, made);
  EXPECT_EQ(listed.front().sizeBytes, fs::file_size(made));
  EXPECT_EQ(listed[1].name, "ledger-auto-20260210-080000.sqlite");
  EXPECT_EQ(listed.back().name, "ledger-auto-20260202-080000.sqlite");
  // Three bytes is the length of the "old" text written into each seeded file.
  EXPECT_EQ(listed[1].sizeBytes, 3u);
  EXPECT_FALSE(fs::exists(autoFolder / "ledger-auto-20260201-080000.sqlite"));
  for (const auto& s : strangers) EXPECT_TRUE(fs::exists(autoFolder / s)) << s;
  EXPECT_TRUE(fs::is_directory(autoFolder / "ledger-auto-00000000-000000.sqlite"));

  // A backup into a folder of the user's choice is never pruned and never listed.
  fixed.advance(1000);
  repo->backupTo(autoFolder.string());
  EXPECT_EQ(repo->listAutoBackups().size(), 10u);
}

TEST_F(BackupRepositoryTest, AFailedBackupKeepsTheLastTimeForTheNextStart) {
  settings->set("last_auto_backup", "2020-01-01T00:00:00.000");
  fs::create_directories(autoFolder.parent_path());
  // A file stands where the folder should be, so creating the folder throws; the old stored time
  // stays, and the next start tries again.
  writeFile(autoFolder, "a file where the folder should be");
  EXPECT_THROW(repo->autoBackupIfDue(), fs::filesystem_error);
  EXPECT_EQ(settings->get("last_auto_backup"), "2020-01-01T00:00:00.000");
}

TEST_F(BackupRepositoryTest, AutomaticBackupsGoToTheAppSupportFolderWhateverTheDataFolder) {
  TempDir home;
  // The data folder points at the ledger's own folder, yet the default automatic folder still
  // derives from XDG_DATA_HOME alone.
  testing::ScopedEnv xdg("XDG_DATA_HOME", home.str().c_str());
  testing::ScopedEnv data("VELLUMAR_DATA_DIR", dir.str().c_str());
  EXPECT_EQ(BackupRepository::defaultAutoDir(), (home / "norrowen/Vellumar/backups").string());
  // Without a callback, the repository uses `defaultAutoDir`.
  BackupRepository standard(*db, *settings);
  EXPECT_EQ(standard.autoDir(), (home / "norrowen/Vellumar/backups").string());
}

TEST_F(BackupRepositoryTest, RestoringStagesAValidatedCopyBesideTheLedger) {
  const std::string pending = pendingRestorePath(path());
  // A text file is refused with SQLite's reading error, an SQLite file of another program as no
  // backup of ours; neither is copied.
  writeFile(other / "notes.sqlite", "这不是数据库，只是一段文字。This is plain text, not a database file.");
  try {
    repo->restoreOnNextLaunch((other / "notes.sqlite").string());
    FAIL() << "a text file was staged";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "无法读取：文件已损坏，不是完整的账本数据库");
  }
  {
    // The scope closes the foreign database before it is staged, so its file is complete on disk.
    db::Database foreign((other / "foreign.sqlite").string());
    foreign.exec("CREATE TABLE notes (body TEXT)");
  }
  try {
    repo->restoreOnNextLaunch((other / "foreign.sqlite").string());
    FAIL() << "a foreign database was staged";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "不是本软件的备份文件");
  }
  EXPECT_EQ(testing::thrownText<StateError>([&] { repo->restoreOnNextLaunch((other / "gone.sqlite").string()); }, ""),
            "文件不存在");
  // None of the three refused files left anything at the staging path.
  EXPECT_FALSE(fs::exists(pending));

  const std::string backup = repo->backupTo(other.str());
  repo->restoreOnNextLaunch(backup);
  EXPECT_EQ(validateBackupFile(pending), std::nullopt);
  // The open ledger is untouched and keeps working.
  EXPECT_EQ(testing::rowCount(*db, "ledgers"), 1);
}

// The size is bytes divided by 1024 and rounded half up: 1536 gives 1.5, shown as 2; 511 gives 0;
// 512 gives 1. No larger unit is used, so 10 MiB reads 10240 KB.
TEST(BackupSizeText, RoundsKilobytesHalfUp) {
  EXPECT_EQ(backupSizeText(1536), "2 KB");
  EXPECT_EQ(backupSizeText(100), "0 KB");
  EXPECT_EQ(backupSizeText(511), "0 KB");
  EXPECT_EQ(backupSizeText(512), "1 KB");
  EXPECT_EQ(backupSizeText(0), "0 KB");
  EXPECT_EQ(backupSizeText(10 * 1024 * 1024), "10240 KB");
}

}  // namespace
}  // namespace vellumar
