#include "core/storage/backup_files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "core/db/app_database.h"
#include "core/errors.h"
#include "core/utils/clock.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace vellumar {
namespace {

using testing::ScopedTz;
using testing::readFile;
using testing::TempDir;

void writeFile(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

void makeDb(const fs::path& p, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

const char* kLedgerTables =
    "CREATE TABLE ledgers (id INTEGER PRIMARY KEY);"
    "CREATE TABLE accounts (id INTEGER PRIMARY KEY);"
    "CREATE TABLE transactions (id INTEGER PRIMARY KEY);";

TEST(FileStamp, PadsEveryField) {
  ScopedTz tz("Asia/Shanghai");
  EXPECT_EQ(fileStamp(DateTime::local(2025, 1, 1, 0, 0, 5)), "20250101-000005");
  EXPECT_EQ(fileStamp(DateTime::local(2024, 12, 31, 23, 59, 59)), "20241231-235959");
  EXPECT_EQ(pendingRestorePath("/d/ledger.sqlite"), "/d/ledger.sqlite.restore");
}

TEST(ValidateBackupFile, GivesEachMessage) {
  TempDir tmp;
  writeFile(tmp / "text.sqlite", "this is plain text, long enough to not be a database header at all....");
  makeDb(tmp / "empty.sqlite", "CREATE TABLE other (x);");
  makeDb(tmp / "newer.sqlite", std::string(kLedgerTables) + "PRAGMA user_version = 11;");
  makeDb(tmp / "good.sqlite", std::string(kLedgerTables) + "PRAGMA user_version = 10;");
  makeDb(tmp / "old.sqlite", std::string(kLedgerTables) + "PRAGMA user_version = 3;");

  EXPECT_EQ(validateBackupFile((tmp / "missing.sqlite").string()), "文件不存在");
  EXPECT_EQ(validateBackupFile((tmp / "text.sqlite").string()), "无法读取：file is not a database");
  EXPECT_EQ(validateBackupFile((tmp / "empty.sqlite").string()), "不是本软件的备份文件");
  EXPECT_EQ(validateBackupFile((tmp / "newer.sqlite").string()), "备份来自更新版本的软件（数据版本 11），请先升级软件");
  EXPECT_EQ(validateBackupFile((tmp / "good.sqlite").string()), std::nullopt);
  EXPECT_EQ(validateBackupFile((tmp / "old.sqlite").string()), std::nullopt);
  AppDatabase::open((tmp / "real.sqlite").string()).reset();
  EXPECT_EQ(validateBackupFile((tmp / "real.sqlite").string()), std::nullopt);
  // The validator never writes the file.
  const auto before = fs::last_write_time(tmp / "good.sqlite");
  validateBackupFile((tmp / "good.sqlite").string());
  EXPECT_EQ(fs::last_write_time(tmp / "good.sqlite"), before);
}

TEST(StageRestore, RefusesBadFilesAndStagesGoodOnesWhole) {
  TempDir tmp;
  const std::string dbPath = (tmp / "ledger.sqlite").string();
  makeDb(tmp / "other.sqlite", "CREATE TABLE other (x);");
  try {
    stageRestore((tmp / "other.sqlite").string(), dbPath);
    FAIL();
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "不是本软件的备份文件");
  }
  EXPECT_FALSE(fs::exists(pendingRestorePath(dbPath)));

  makeDb(tmp / "good.sqlite", std::string(kLedgerTables) + "PRAGMA user_version = 10;");
  stageRestore((tmp / "good.sqlite").string(), dbPath);
  EXPECT_EQ(readFile(pendingRestorePath(dbPath)), readFile(tmp / "good.sqlite"));
  for (const auto& e : fs::directory_iterator(tmp.path()))
    EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos) << e.path();
}

TEST(StageRestore, AFailedCopyLeavesNoPendingFile) {
  TempDir tmp;
  makeDb(tmp / "good.sqlite", std::string(kLedgerTables));
  // The database's folder does not exist, so the copy cannot be written.
  const std::string dbPath = (tmp / "gone" / "ledger.sqlite").string();
  EXPECT_THROW(stageRestore((tmp / "good.sqlite").string(), dbPath), StateError);
  EXPECT_FALSE(fs::exists(pendingRestorePath(dbPath)));
  EXPECT_FALSE(fs::exists(tmp / "gone"));
}

TEST(ApplyPendingRestore, MovesTheDatabaseAndCompanionsAsideUnderOneStamp) {
  ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock fixed(DateTime::local(2025, 1, 2, 3, 4, 5));
  TempDir tmp;
  const std::string dbPath = (tmp / "ledger.sqlite").string();

  EXPECT_FALSE(applyPendingRestore(dbPath));  // nothing pending, nothing renamed

  writeFile(dbPath, "current");
  writeFile(dbPath + "-wal", "wal");
  writeFile(dbPath + "-shm", "shm");
  writeFile(pendingRestorePath(dbPath), "restored");
  EXPECT_TRUE(applyPendingRestore(dbPath));
  EXPECT_EQ(readFile(dbPath), "restored");
  EXPECT_FALSE(fs::exists(pendingRestorePath(dbPath)));
  EXPECT_FALSE(fs::exists(dbPath + "-wal"));
  EXPECT_EQ(readFile(tmp / "ledger.before-restore-20250102-030405.sqlite"), "current");
  EXPECT_EQ(readFile(tmp / "ledger.before-restore-20250102-030405.sqlite-wal"), "wal");
  EXPECT_EQ(readFile(tmp / "ledger.before-restore-20250102-030405.sqlite-shm"), "shm");
}

TEST(ApplyPendingRestore, WithoutADatabaseThePendingFileBecomesIt) {
  TempDir tmp;
  const std::string dbPath = (tmp / "ledger.sqlite").string();
  writeFile(pendingRestorePath(dbPath), "restored");
  EXPECT_TRUE(applyPendingRestore(dbPath));
  EXPECT_EQ(readFile(dbPath), "restored");
}

TEST(ApplyPendingRestore, AHalfWayFailureIsReportedAndKeepsThePendingFile) {
  ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock fixed(DateTime::local(2025, 1, 2, 3, 4, 5));
  TempDir tmp;
  const std::string dbPath = (tmp / "ledger.sqlite").string();
  writeFile(dbPath, "current");
  writeFile(dbPath + "-wal", "wal");
  writeFile(pendingRestorePath(dbPath), "restored");
  // Something in the way of the -wal file's set-aside name: the database moves, the log cannot.
  fs::create_directories(tmp / "ledger.before-restore-20250102-030405.sqlite-wal" / "blocker");
  try {
    applyPendingRestore(dbPath);
    FAIL() << "expected a StateError";
  } catch (const StateError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("恢复备份失败：", 0), 0u) << e.what();
  }
  EXPECT_EQ(readFile(pendingRestorePath(dbPath)), "restored");
  EXPECT_EQ(readFile(tmp / "ledger.before-restore-20250102-030405.sqlite"), "current");
  EXPECT_EQ(readFile(dbPath + "-wal"), "wal");
}

}  // namespace
}  // namespace vellumar
