#include "core/storage/backup_files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "core/db/app_database.h"
#include "core/errors.h"
#include "core/storage/durable_file.h"
#include "core/utils/clock.h"
#include "support/kill_points.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace vellumar {
namespace {

using testing::ScopedTz;
using testing::readFile;
using testing::TempDir;
using testing::thrownText;

void writeFile(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

void makeDb(const fs::path& p, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// The tables of a new ledger, as the program creates them: a backup holds our schema.
std::string ledgerTables() {
  std::string sql;
  for (const auto* t : AppDatabase::allTables()) sql += t->createSql();
  return sql;
}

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
  makeDb(tmp / "newer.sqlite", ledgerTables() + "PRAGMA user_version = 11;");
  makeDb(tmp / "good.sqlite", ledgerTables() + "PRAGMA user_version = 10;");
  makeDb(tmp / "old.sqlite", ledgerTables() + "PRAGMA user_version = 3;");

  EXPECT_EQ(validateBackupFile((tmp / "missing.sqlite").string()), "文件不存在");
  EXPECT_EQ(validateBackupFile((tmp / "text.sqlite").string()), "无法读取：文件已损坏，不是完整的账本数据库");
  EXPECT_EQ(validateBackupFile((tmp / "empty.sqlite").string()), "不是本软件的备份文件");
  EXPECT_EQ(validateBackupFile((tmp / "newer.sqlite").string()), "备份来自更新版本的软件（数据版本 11），请先升级软件");
  EXPECT_EQ(validateBackupFile((tmp / "good.sqlite").string()), std::nullopt);
  EXPECT_EQ(validateBackupFile((tmp / "old.sqlite").string()), std::nullopt);
  // A damaged page says so in words, not as SQLite's "database disk image is malformed".
  makeDb(tmp / "damaged.sqlite", ledgerTables() + "PRAGMA user_version = 10;");
  {
    std::fstream f(tmp / "damaged.sqlite", std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(100);  // the header of the schema's own page
    f.write("\x0d\xff\xff\xff\xff\xff\xff\xff", 8);
  }
  EXPECT_EQ(validateBackupFile((tmp / "damaged.sqlite").string()), "无法读取：文件已损坏，不是完整的账本数据库");
  AppDatabase::open((tmp / "real.sqlite").string()).reset();
  EXPECT_EQ(validateBackupFile((tmp / "real.sqlite").string()), std::nullopt);
  // The validator never writes the file.
  const auto before = fs::last_write_time(tmp / "good.sqlite");
  validateBackupFile((tmp / "good.sqlite").string());
  EXPECT_EQ(fs::last_write_time(tmp / "good.sqlite"), before);
}

// A ledger-shaped file at schema version 10 whose ledgers table holds the given ids.
void ledgerFile(const fs::path& p, std::initializer_list<int> ids) {
  std::string sql = ledgerTables() + "PRAGMA user_version = 10;";
  for (int id : ids) sql += "INSERT INTO ledgers (id, name) VALUES (" + std::to_string(id) + ", 'l');";
  makeDb(p, sql);
}

// The ids in the ledgers table, as SQLite reads the file (its -wal included).
std::vector<int> ledgerIds(const fs::path& p) {
  std::vector<int> ids;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT id FROM ledgers ORDER BY id", -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int(st, 0));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close_v2(db);
  return ids;
}

// Commits rows into a write-ahead-log ledger from a process that then dies without closing, as a
// crashed or killed program leaves it: the rows live only in the -wal file.
void leaveWalCommits(const fs::path& p, std::initializer_list<int> ids) {
  std::string sql = ledgerTables() + "PRAGMA user_version = 10;";
  for (int id : ids) sql += "INSERT INTO ledgers (id, name) VALUES (" + std::to_string(id) + ", 'l');";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(p.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr);
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    ::_exit(rc == SQLITE_OK ? 0 : 3);  // no close: nothing is checkpointed
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_GT(fs::file_size(p.string() + "-wal"), 0u);
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class StepHookScope {
 public:
  explicit StepHookScope(std::function<void(const std::string&)> hook) {
    durable::setStepHookForTesting(std::move(hook));
  }
  ~StepHookScope() { durable::setStepHookForTesting(nullptr); }
};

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
  EXPECT_EQ(thrownText<StateError>([&] { stageRestore((tmp / "none.sqlite").string(), dbPath); }, "none"),
            "文件不存在");

  ledgerFile(tmp / "good.sqlite", {7, 8});
  stageRestore((tmp / "good.sqlite").string(), dbPath);
  EXPECT_EQ(ledgerIds(pendingRestorePath(dbPath)), (std::vector<int>{7, 8}));
  EXPECT_EQ(validateBackupFile(pendingRestorePath(dbPath)), std::nullopt);
  for (const auto& e : fs::directory_iterator(tmp.path()))
    EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos) << e.path();
}

// A backup chosen to restore (in the file dialog, or named by an agent) that is no regular file, or
// beside which a companion SQLite would open is none, is refused in words without being opened: a
// FIFO would hold the open for ever (a read-only open waits for a writer), a device would be read
// without end. A link to a good backup is followed.
TEST(StageRestore, RefusesWhatIsNoRegularFileWithoutOpeningIt) {
  TempDir tmp;
  const std::string dbPath = (tmp / "ledger.sqlite").string();
  ledgerFile(tmp / "good.sqlite", {4});
  ASSERT_EQ(::mkfifo((tmp / "fifo.sqlite").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", tmp / "zero.sqlite");
  ledgerFile(tmp / "journaled.sqlite", {5});
  ASSERT_EQ(::mkfifo((tmp / "journaled.sqlite-journal").c_str(), 0600), 0);
  const std::pair<std::string, std::string> refused[] = {
      {"fifo.sqlite", "无法读取：不是普通文件（命名管道）：" + (tmp / "fifo.sqlite").string()},
      {"zero.sqlite", "无法读取：不是普通文件（设备文件）：" + (tmp / "zero.sqlite").string()},
      {"journaled.sqlite", "无法读取：不是普通文件（命名管道）：" + (tmp / "journaled.sqlite-journal").string()},
  };
  for (const auto& [name, words] : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(validateBackupFile((tmp / name).string()), words);
    EXPECT_EQ(thrownText<StateError>([&] { stageRestore((tmp / name).string(), dbPath); }, "staged"), words);
    EXPECT_FALSE(fs::exists(pendingRestorePath(dbPath)));
  }
  fs::create_symlink("good.sqlite", tmp / "link.sqlite");
  EXPECT_EQ(validateBackupFile((tmp / "link.sqlite").string()), std::nullopt);
  stageRestore((tmp / "link.sqlite").string(), dbPath);
  EXPECT_EQ(ledgerIds(pendingRestorePath(dbPath)), (std::vector<int>{4}));
  EXPECT_FALSE(fs::is_symlink(pendingRestorePath(dbPath)));
}

// A backup whose last commits are still in its -wal (a copy of a ledger taken while it was open,
// or the file of a program that was killed) is staged with those commits.
TEST(StageRestore, StagesTheRowsOfTheBackupsWriteAheadLog) {
  TempDir tmp;
  const std::string dbPath = (tmp / "ledger.sqlite").string();
  fs::create_directories(tmp / "backups");
  leaveWalCommits(tmp / "backups" / "copy.sqlite", {1, 2, 3});
  stageRestore((tmp / "backups" / "copy.sqlite").string(), dbPath);
  EXPECT_EQ(ledgerIds(pendingRestorePath(dbPath)), (std::vector<int>{1, 2, 3}));
  // One self-contained file: nothing of it waits in a log of its own.
  EXPECT_FALSE(fs::exists(pendingRestorePath(dbPath) + "-wal"));
}

// A stale log left beside an earlier pending file must not be applied to the next one.
TEST(StageRestore, ReplacesAnEarlierPendingFileAndItsLeftovers) {
  TempDir tmp;
  const std::string dbPath = (tmp / "ledger.sqlite").string();
  leaveWalCommits(pendingRestorePath(dbPath), {40, 41});
  ledgerFile(tmp / "good.sqlite", {5});
  stageRestore((tmp / "good.sqlite").string(), dbPath);
  EXPECT_FALSE(fs::exists(pendingRestorePath(dbPath) + "-wal"));
  EXPECT_EQ(ledgerIds(pendingRestorePath(dbPath)), (std::vector<int>{5}));
}

TEST(StageRestore, AFailedCopyLeavesNoPendingFile) {
  TempDir tmp;
  makeDb(tmp / "good.sqlite", ledgerTables());
  // The database's folder does not exist, so the copy cannot be written.
  const std::string dbPath = (tmp / "gone" / "ledger.sqlite").string();
  EXPECT_THROW(stageRestore((tmp / "good.sqlite").string(), dbPath), StateError);
  EXPECT_FALSE(fs::exists(pendingRestorePath(dbPath)));
  EXPECT_FALSE(fs::exists(tmp / "gone"));
}

// Staging syncs the file it wrote before renaming it and the folder after.
TEST(StageRestore, SyncsTheFileBeforeTheRenameAndTheFolderAfter) {
  TempDir tmp;
  const std::string dbPath = (tmp / "ledger.sqlite").string();
  ledgerFile(tmp / "good.sqlite", {1});
  std::vector<std::string> steps;
  {
    StepHookScope hook([&](const std::string& s) { steps.push_back(s); });
    stageRestore((tmp / "good.sqlite").string(), dbPath);
  }
  const std::string partial = "ledger.sqlite.restore.partial-" + std::to_string(::getpid());
  EXPECT_EQ(steps, (std::vector<std::string>{"synced " + partial, "rename " + partial + " -> ledger.sqlite.restore",
                                             "renamed " + partial + " -> ledger.sqlite.restore",
                                             "synced " + tmp.path().filename().string()}));
}

TEST(ApplyPendingRestore, MovesTheDatabaseAndCompanionsAsideUnderOneStamp) {
  ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock fixed(DateTime::local(2025, 1, 2, 3, 4, 5));
  TempDir tmp;
  const std::string dbPath = (tmp / "ledger.sqlite").string();

  EXPECT_FALSE(applyPendingRestore(dbPath));  // nothing pending, nothing renamed

  // Files SQLite cannot read are moved as they are.
  writeFile(dbPath, "current");
  writeFile(dbPath + "-wal", "wal");
  writeFile(dbPath + "-shm", "shm");
  ledgerFile(pendingRestorePath(dbPath), {9});
  EXPECT_TRUE(applyPendingRestore(dbPath));
  EXPECT_EQ(ledgerIds(dbPath), (std::vector<int>{9}));
  EXPECT_FALSE(fs::exists(pendingRestorePath(dbPath)));
  EXPECT_FALSE(fs::exists(dbPath + "-wal"));
  EXPECT_EQ(readFile(tmp / "ledger.before-restore-20250102-030405.sqlite"), "current");
  EXPECT_EQ(readFile(tmp / "ledger.before-restore-20250102-030405.sqlite-wal"), "wal");
  EXPECT_EQ(readFile(tmp / "ledger.before-restore-20250102-030405.sqlite-shm"), "shm");
  EXPECT_FALSE(fs::exists(dbPath + ".restoring"));
  EXPECT_EQ(pendingRestoreNotice(), "");
}

// The replaced ledger's last commits, still in its -wal, are in the copy kept aside: one file.
TEST(ApplyPendingRestore, TheKeptCopyHoldsTheCommitsOfItsLog) {
  ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock fixed(DateTime::local(2025, 1, 2, 3, 4, 5));
  TempDir tmp;
  const std::string dbPath = (tmp / "ledger.sqlite").string();
  leaveWalCommits(dbPath, {1, 2, 3});
  ledgerFile(pendingRestorePath(dbPath), {9});
  EXPECT_TRUE(applyPendingRestore(dbPath));
  EXPECT_EQ(namesIn(tmp.path()), (std::vector<std::string>{"ledger.before-restore-20250102-030405.sqlite",
                                                           "ledger.sqlite"}));
  EXPECT_EQ(ledgerIds(tmp / "ledger.before-restore-20250102-030405.sqlite"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ledgerIds(dbPath), (std::vector<int>{9}));
}

TEST(ApplyPendingRestore, WithoutADatabaseThePendingFileBecomesIt) {
  TempDir tmp;
  const std::string dbPath = (tmp / "ledger.sqlite").string();
  ledgerFile(pendingRestorePath(dbPath), {4});
  EXPECT_TRUE(applyPendingRestore(dbPath));
  EXPECT_EQ(ledgerIds(dbPath), (std::vector<int>{4}));
}

// A pending file that is no ledger (empty, garbage, from a newer version, or no database at all)
// is set aside under a name that says so; the ledger in use stays and the user is told why.
TEST(ApplyPendingRestore, AnInvalidPendingFileIsSetAsideAndTheLedgerStays) {
  ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock fixed(DateTime::local(2025, 1, 2, 3, 4, 5));
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* reason;
  } cases[] = {
      {"empty", [](const fs::path& p) { writeFile(p, ""); }, "不是本软件的备份文件"},
      {"garbage", [](const fs::path& p) { writeFile(p, std::string(5000, 'x')); },
       "无法读取：文件已损坏，不是完整的账本数据库"},
      {"other", [](const fs::path& p) { makeDb(p, "CREATE TABLE other (x);"); }, "不是本软件的备份文件"},
      {"newer", [](const fs::path& p) { makeDb(p, ledgerTables() + "PRAGMA user_version = 11;"); },
       "备份来自更新版本的软件（数据版本 11），请先升级软件"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const std::string dbPath = (tmp / "ledger.sqlite").string();
    leaveWalCommits(dbPath, {1, 2});
    c.make(pendingRestorePath(dbPath));
    const std::string bytes = readFile(pendingRestorePath(dbPath));
    EXPECT_FALSE(applyPendingRestore(dbPath)) << c.what;
    EXPECT_EQ(ledgerIds(dbPath), (std::vector<int>{1, 2})) << c.what;
    EXPECT_FALSE(fs::exists(pendingRestorePath(dbPath))) << c.what;
    EXPECT_EQ(readFile(tmp / "ledger.restore-invalid-20250102-030405.sqlite"), bytes) << c.what;
    EXPECT_EQ(pendingRestoreNotice(), std::string("待恢复的备份无效（") + c.reason +
                                          "），没有恢复，继续使用当前账本；该文件已改名保留为 "
                                          "ledger.restore-invalid-20250102-030405.sqlite")
        << c.what;
    for (const auto& name : namesIn(tmp.path()))
      EXPECT_EQ(name.find("before-restore"), std::string::npos) << c.what << ": " << name;
    // The next start has nothing pending and opens the ledger as it was.
    EXPECT_FALSE(applyPendingRestore(dbPath)) << c.what;
  }
}

// A failing step stops the start with a message; the next start goes on from there under the same
// stamp.
TEST(ApplyPendingRestore, AHalfWayFailureIsReportedAndTheNextStartFinishes) {
  ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock fixed(DateTime::local(2025, 1, 2, 3, 4, 5));
  TempDir tmp;
  const std::string dbPath = (tmp / "ledger.sqlite").string();
  writeFile(dbPath, "current");
  writeFile(dbPath + "-wal", "wal");
  ledgerFile(pendingRestorePath(dbPath), {9});
  {
    StepHookScope hook([](const std::string& s) {
      if (s == "rename ledger.sqlite.restore -> ledger.sqlite") throw std::runtime_error("disk went away");
    });
    EXPECT_EQ(thrownText<StateError>([&] { applyPendingRestore(dbPath); }, "none"),
              "恢复备份失败：disk went away");
  }
  EXPECT_EQ(readFile(dbPath), "current");
  EXPECT_TRUE(fs::exists(pendingRestorePath(dbPath)));
  EXPECT_EQ(readFile(tmp / "ledger.before-restore-20250102-030405.sqlite"), "current");
  EXPECT_EQ(readFile(tmp / "ledger.before-restore-20250102-030405.sqlite-wal"), "wal");
  {
    // Later, and the set-aside name of the first attempt is the one used.
    clock::ScopedFixedClock later(DateTime::local(2025, 1, 3, 0, 0, 0));
    EXPECT_TRUE(applyPendingRestore(dbPath));
  }
  EXPECT_EQ(readFile(tmp / "ledger.before-restore-20250102-030405.sqlite"), "current");
  EXPECT_EQ(ledgerIds(dbPath), (std::vector<int>{9}));
  EXPECT_FALSE(fs::exists(dbPath + ".restoring"));
}

// Names already taken are never replaced: the whole set goes under a free stamp.
TEST(ApplyPendingRestore, NeverReplacesAnEarlierSetAsideFile) {
  ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock fixed(DateTime::local(2025, 1, 2, 3, 4, 5));
  TempDir tmp;
  const std::string dbPath = (tmp / "ledger.sqlite").string();
  writeFile(tmp / "ledger.before-restore-20250102-030405.sqlite", "earlier");
  writeFile(dbPath, "current");
  writeFile(dbPath + "-wal", "wal");
  ledgerFile(pendingRestorePath(dbPath), {9});
  EXPECT_TRUE(applyPendingRestore(dbPath));
  EXPECT_EQ(readFile(tmp / "ledger.before-restore-20250102-030405.sqlite"), "earlier");
  EXPECT_EQ(readFile(tmp / "ledger.before-restore-20250102-030405-2.sqlite"), "current");
  EXPECT_EQ(readFile(tmp / "ledger.before-restore-20250102-030405-2.sqlite-wal"), "wal");
}

// Files the apply reads besides the pending one never hold the start: a FIFO under the name of an
// interrupted apply's stamp is removed with a line on standard error, and a FIFO beside the ledger
// under a companion's name is moved aside with it, unopened.
TEST(ApplyPendingRestore, AStampOrACompanionThatIsNoRegularFileNeverHoldsTheStart) {
  ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock fixed(DateTime::local(2025, 1, 2, 3, 4, 5));
  TempDir tmp;
  const std::string dbPath = (tmp / "ledger.sqlite").string();
  ledgerFile(dbPath, {1});
  ledgerFile(pendingRestorePath(dbPath), {9});
  ASSERT_EQ(::mkfifo((dbPath + ".restoring").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dbPath + "-journal").c_str(), 0600), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(applyPendingRestore(dbPath));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "vellumar: 已删除 不是普通文件（命名管道）：" + dbPath + ".restoring\n");
  EXPECT_EQ(ledgerIds(dbPath), (std::vector<int>{9}));
  EXPECT_EQ(namesIn(tmp.path()), (std::vector<std::string>{"ledger.before-restore-20250102-030405.sqlite",
                                                           "ledger.before-restore-20250102-030405.sqlite-journal",
                                                           "ledger.sqlite"}));
  struct stat st {};
  ASSERT_EQ(::lstat((tmp / "ledger.before-restore-20250102-030405.sqlite-journal").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // Without the FIFO beside it (SQLite would wait on it here too), the kept copy is the old ledger.
  fs::remove(tmp / "ledger.before-restore-20250102-030405.sqlite-journal");
  EXPECT_EQ(ledgerIds(tmp / "ledger.before-restore-20250102-030405.sqlite"), (std::vector<int>{1}));
}

// Every rename of the apply follows a sync of the file moved, and every rename and link is followed
// by a sync of the folder.
TEST(ApplyPendingRestore, SyncsAroundEveryRename) {
  TempDir tmp;
  const std::string dbPath = (tmp / "ledger.sqlite").string();
  leaveWalCommits(dbPath, {1});
  writeFile(dbPath + "-journal", "");
  ledgerFile(pendingRestorePath(dbPath), {9});
  std::vector<std::string> steps;
  {
    StepHookScope hook([&](const std::string& s) { steps.push_back(s); });
    ASSERT_TRUE(applyPendingRestore(dbPath));
  }
  const std::string folder = "synced " + tmp.path().filename().string();
  int renames = 0, links = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].rfind("link ", 0) == 0) {
      ++links;
      ASSERT_LT(i + 2, steps.size());
      EXPECT_EQ(steps[i + 1], "linked" + steps[i].substr(4));
      EXPECT_EQ(steps[i + 2], folder) << steps[i];
    }
    if (steps[i].rfind("rename ", 0) != 0) continue;
    ++renames;
    const std::string from = steps[i].substr(7, steps[i].find(" -> ") - 7);
    ASSERT_GE(i, 1u);
    EXPECT_EQ(steps[i - 1], "synced " + from) << steps[i];
    ASSERT_LT(i + 2, steps.size());
    EXPECT_EQ(steps[i + 1], "renamed" + steps[i].substr(6));
    EXPECT_EQ(steps[i + 2], folder) << steps[i];
  }
  // The ledger's link, its -journal and the pending file.
  EXPECT_EQ(links, 1);
  EXPECT_EQ(renames, 2);
}

// The ledger is kept aside under a second name before anything else moves, and the restored file
// replaces it in one rename: it is never moved away first.
TEST(ApplyPendingRestore, KeepsTheLedgerAsideByALinkAndReplacesItInOneRename) {
  ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock fixed(DateTime::local(2025, 1, 2, 3, 4, 5));
  TempDir tmp;
  const std::string dbPath = (tmp / "ledger.sqlite").string();
  leaveWalCommits(dbPath, {1});
  ledgerFile(pendingRestorePath(dbPath), {9});
  struct stat ledger {};
  ASSERT_EQ(::stat(dbPath.c_str(), &ledger), 0);
  std::vector<std::string> moves;
  {
    StepHookScope hook([&](const std::string& s) {
      if (s.rfind("link ", 0) == 0 || s.rfind("rename ", 0) == 0) moves.push_back(s);
    });
    ASSERT_TRUE(applyPendingRestore(dbPath));
  }
  EXPECT_EQ(moves, (std::vector<std::string>{
                       "link ledger.sqlite -> ledger.before-restore-20250102-030405.sqlite",
                       "rename ledger.sqlite.restore -> ledger.sqlite",
                   }));
  struct stat kept {};
  ASSERT_EQ(::stat((tmp / "ledger.before-restore-20250102-030405.sqlite").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_ino, ledger.st_ino);
  EXPECT_EQ(kept.st_nlink, 1u);
  EXPECT_EQ(ledgerIds(tmp / "ledger.before-restore-20250102-030405.sqlite"), (std::vector<int>{1}));
  EXPECT_EQ(ledgerIds(dbPath), (std::vector<int>{9}));
}

// Another program holding the ledger's write-ahead log (a read in progress) keeps it from being
// folded in: nothing moves, the start says why, and the next start, the log free, restores.
TEST(ApplyPendingRestore, ALogHeldByAnotherProgramStopsTheStartBeforeAnythingMoves) {
  TempDir tmp;
  const std::string dbPath = (tmp / "ledger.sqlite").string();
  leaveWalCommits(dbPath, {1, 2});
  ledgerFile(pendingRestorePath(dbPath), {9});
  int toChild[2], toParent[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(toParent), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A reader in the middle of a read transaction that started before the log's last commit.
    sqlite3* db = nullptr;
    sqlite3_open(dbPath.c_str(), &db);
    sqlite3_exec(db, "BEGIN; SELECT count(*) FROM ledgers;", nullptr, nullptr, nullptr);
    char c = 'r';
    (void)!::write(toParent[1], &c, 1);
    (void)!::read(toChild[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(toParent[0], &c, 1), 1);
  // The reader's snapshot ends at the log's last frame; a write after it gives the log frames the
  // reader still needs.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0; INSERT INTO ledgers (id, name) VALUES (3, 'l');", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  const std::vector<std::string> before = namesIn(tmp.path());
  const std::string refusal = thrownText<StateError>([&] { applyPendingRestore(dbPath); }, "restored");
  EXPECT_EQ(refusal.rfind("恢复备份失败：账本正被其他程序读写", 0), 0u) << refusal;
  std::vector<std::string> after = namesIn(tmp.path());
  after.erase(std::remove(after.begin(), after.end(), "ledger.sqlite.restoring"), after.end());
  EXPECT_EQ(after, before);
  EXPECT_EQ(ledgerIds(dbPath), (std::vector<int>{1, 2, 3}));
  (void)!::write(toChild[1], &c, 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ::close(toChild[0]);
  ::close(toChild[1]);
  ::close(toParent[0]);
  ::close(toParent[1]);

  EXPECT_TRUE(applyPendingRestore(dbPath));
  EXPECT_EQ(ledgerIds(dbPath), (std::vector<int>{9}));
}

// The apply killed (SIGKILL) at every step, before and after every sync and rename, and then the
// next start: the restored ledger is in place, the replaced one is kept whole under one stamp with
// the commits its -wal held, and nothing of the apply is left over.
TEST(ApplyPendingRestore, SurvivesAKillAtEveryStep) {
  ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock fixed(DateTime::local(2025, 1, 2, 3, 4, 5));
  auto prepare = [](const TempDir& tmp) {
    const std::string dbPath = (tmp / "ledger.sqlite").string();
    leaveWalCommits(dbPath, {1, 2, 3});
    ledgerFile(tmp / "backup.sqlite", {9});
    stageRestore((tmp / "backup.sqlite").string(), dbPath);
    fs::remove(tmp / "backup.sqlite");
    return dbPath;
  };
  std::vector<std::string> steps;
  {
    TempDir tmp;
    const std::string dbPath = prepare(tmp);
    steps = testing::stepsOf([&] { ASSERT_TRUE(applyPendingRestore(dbPath)); });
  }
  ASSERT_GE(steps.size(), 8u);

  for (std::size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE("killed at step " + std::to_string(k) + ": " + steps[k]);
    fixed.set(DateTime::local(2025, 1, 2, 3, 4, 5).ms);
    TempDir tmp;
    const std::string dbPath = prepare(tmp);
    ASSERT_TRUE(testing::killedAtStep(k, [&] { applyPendingRestore(dbPath); }));

    // The folder holds a whole ledger under its name, the old or the restored one, never none and
    // never one beside a log of the other (SQLite would apply it).
    const auto inPlace = ledgerIds(dbPath);
    EXPECT_TRUE(inPlace == (std::vector<int>{1, 2, 3}) || inPlace == (std::vector<int>{9}))
        << "ledgers in place: " << inPlace.size();

    // The next start, a day later: whatever the killed start had set aside keeps its stamp.
    fixed.set(DateTime::local(2025, 1, 3, 6, 7, 8).ms);
    applyPendingRestore(dbPath);
    EXPECT_EQ(ledgerIds(dbPath), (std::vector<int>{9}));
    std::vector<std::string> aside;
    for (const auto& n : namesIn(tmp.path())) {
      if (n == "ledger.sqlite") continue;
      if (n.rfind("ledger.before-restore-", 0) == 0) {
        aside.push_back(n);
        continue;
      }
      ADD_FAILURE() << "left over: " << n;
    }
    ASSERT_FALSE(aside.empty());
    const std::string main = aside.front();
    EXPECT_TRUE(main == "ledger.before-restore-20250102-030405.sqlite" ||
                main == "ledger.before-restore-20250103-060708.sqlite")
        << main;
    for (const auto& n : aside) EXPECT_EQ(n.rfind(main, 0), 0u) << n << " is not under the stamp of " << main;
    // Whole: opened with whatever log was set aside beside it, it holds every commit.
    EXPECT_EQ(ledgerIds(tmp / main), (std::vector<int>{1, 2, 3}));
  }
}

// A data folder reached through a link (the folder itself, or a folder above it, as a home folder
// kept on another disk) gets its restore like any other; only a staged file that is itself a link
// is set aside unopened.
TEST(ApplyPendingRestore, PutsTheRestoreInPlaceInAFolderReachedThroughALink) {
  ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock fixed(DateTime::local(2025, 1, 2, 3, 4, 5));
  TempDir tmp;
  fs::create_directories(tmp / "disk" / "home" / "data");
  fs::create_directories(tmp / "disk" / "elsewhere");
  fs::create_directory_symlink(tmp / "disk" / "home", tmp / "home");
  fs::create_directory_symlink(tmp / "disk" / "elsewhere", tmp / "data");
  ledgerFile(tmp / "backup.sqlite", {7});
  for (const fs::path& folder : {tmp / "home" / "data", tmp / "data"}) {
    SCOPED_TRACE(folder.string());
    resetPendingRestoreNoticeForTesting();
    const std::string dbPath = (folder / "ledger.sqlite").string();
    leaveWalCommits(dbPath, {1, 2});
    stageRestore((tmp / "backup.sqlite").string(), dbPath);
    EXPECT_TRUE(applyPendingRestore(dbPath));
    EXPECT_EQ(pendingRestoreNotice(), "");
    EXPECT_EQ(ledgerIds(dbPath), (std::vector<int>{7}));
    EXPECT_EQ(ledgerIds(folder / "ledger.before-restore-20250102-030405.sqlite"), (std::vector<int>{1, 2}));

    fs::create_symlink(tmp / "backup.sqlite", pendingRestorePath(dbPath));
    EXPECT_FALSE(applyPendingRestore(dbPath));
    EXPECT_EQ(pendingRestoreNotice(), "待恢复的备份无效（无法读取：不是普通文件（符号链接）：" +
                                          pendingRestorePath(dbPath) +
                                          "），没有恢复，继续使用当前账本；该文件已改名保留为 "
                                          "ledger.restore-invalid-20250102-030405.sqlite");
    EXPECT_EQ(ledgerIds(dbPath), (std::vector<int>{7}));
    EXPECT_EQ(ledgerIds(tmp / "backup.sqlite"), (std::vector<int>{7}));
  }
  resetPendingRestoreNoticeForTesting();
}

// A copy of a ledger picked to restore from (a hand copy of ledger.sqlite, its header still marked
// for the write-ahead log) is read without anything written beside it: in a writable folder it
// gets no -wal or -shm, in a read-only one it passes as the program's own backups do. One copied
// with its log but without the -shm is read whole, the log's rows included.
TEST(ValidateBackupFile, ReadsAPickedCopyWithoutWritingBesideIt) {
  TempDir tmp;
  fs::create_directories(tmp / "picked");
  makeDb(tmp / "picked" / "ledger.sqlite",
         ledgerTables() + "PRAGMA user_version = 10; PRAGMA journal_mode = WAL; INSERT INTO ledgers (id, name) VALUES (3, 'l');");
  ASSERT_EQ(readFile(tmp / "picked" / "ledger.sqlite").substr(18, 2), std::string("\x02\x02"));
  fs::create_directories(tmp / "readonly");
  fs::copy_file(tmp / "picked" / "ledger.sqlite", tmp / "readonly" / "ledger.sqlite");
  fs::create_directories(tmp / "logged");
  leaveWalCommits(tmp / "logged" / "ledger.sqlite", {4, 5});
  fs::remove(tmp / "logged" / "ledger.sqlite-shm");
  const std::string log = readFile(tmp / "logged" / "ledger.sqlite-wal");

  const std::string dbPath = (tmp / "ledger.sqlite").string();
  const std::pair<const char*, std::vector<int>> picked[] = {{"picked", {3}}, {"logged", {4, 5}}};
  for (const auto& [folder, ids] : picked) {
    SCOPED_TRACE(folder);
    const std::vector<std::string> before = namesIn(tmp / folder);
    EXPECT_EQ(validateBackupFile((tmp / folder / "ledger.sqlite").string()), std::nullopt);
    stageRestore((tmp / folder / "ledger.sqlite").string(), dbPath);
    EXPECT_EQ(ledgerIds(pendingRestorePath(dbPath)), ids);
    EXPECT_EQ(namesIn(tmp / folder), before);
  }
  EXPECT_EQ(readFile(tmp / "logged" / "ledger.sqlite-wal"), log);

  // The same copy in a folder its reader cannot write.
  fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(tmp / "staging");
  ASSERT_EQ(::chown((tmp / "staging").c_str(), 65534, 65534), 0);
  const auto seen = testing::asOrdinaryUser([&] {
    const std::string chosen = (tmp / "readonly" / "ledger.sqlite").string();
    const auto refused = validateBackupFile(chosen);
    if (refused) return *refused;
    stageRestore(chosen, (tmp / "staging" / "ledger.sqlite").string());
    return std::string("staged");
  });
  if (!seen) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(*seen, "staged");
  EXPECT_EQ(ledgerIds(pendingRestorePath((tmp / "staging" / "ledger.sqlite").string())), (std::vector<int>{3}));
  EXPECT_EQ(namesIn(tmp / "readonly"), (std::vector<std::string>{"ledger.sqlite"}));
}

// An agent's staging where a restore waits already (the person's, or another agent's) is refused
// in words that name it, and the waiting file stays as it was; the person choosing again in the
// window replaces it.
TEST(StageRestore, RefusesToReplaceAWaitingRestoreWhereAsked) {
  ScopedTz tz("Asia/Shanghai");
  TempDir tmp;
  const std::string dbPath = (tmp / "ledger.sqlite").string();
  AppDatabase::open(dbPath).reset();
  ledgerFile(tmp / "first.sqlite", {1});
  ledgerFile(tmp / "second.sqlite", {2});
  stageRestore((tmp / "first.sqlite").string(), dbPath);
  const std::string waiting = readFile(pendingRestorePath(dbPath));
  const fs::file_time_type staged = fs::last_write_time(pendingRestorePath(dbPath));

  const std::string words = testing::thrownText<StateError>(
      [&] { stageRestore((tmp / "second.sqlite").string(), dbPath, WaitingRestore::Refuse); }, "staged");
  EXPECT_EQ(words, waitingRestoreText(dbPath));
  EXPECT_EQ(words.rfind("已有一个待恢复的备份在等待：" + pendingRestorePath(dbPath) + "（", 0), 0u) << words;
  EXPECT_NE(words.find(" 登记），下次启动软件时会用它替换当前账本。没有登记新的恢复"), std::string::npos) << words;
  EXPECT_EQ(readFile(pendingRestorePath(dbPath)), waiting);
  EXPECT_EQ(fs::last_write_time(pendingRestorePath(dbPath)), staged);
  for (const auto& name : namesIn(tmp.path())) EXPECT_EQ(name.find(".partial"), std::string::npos) << name;

  stageRestore((tmp / "second.sqlite").string(), dbPath);
  EXPECT_EQ(ledgerIds(pendingRestorePath(dbPath)), (std::vector<int>{2}));
}

// The staged file takes its name while the ledger's write lock is held, the lock an agent's write
// holds from its look for a waiting restore to its commit: a write holding it ends before the
// staging does. A lock held past the busy time-out refuses the staging in words.
TEST(StageRestore, TakesItsNameUnderTheLedgersWriteLock) {
  TempDir tmp;
  const std::string dbPath = (tmp / "ledger.sqlite").string();
  AppDatabase::open(dbPath).reset();
  ledgerFile(tmp / "backup.sqlite", {6});
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::atomic<bool> staged{false};
  std::thread staging([&] {
    stageRestore((tmp / "backup.sqlite").string(), dbPath);
    staged = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(staged.load());
  EXPECT_FALSE(fs::exists(pendingRestorePath(dbPath)));
  ASSERT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  staging.join();
  EXPECT_EQ(ledgerIds(pendingRestorePath(dbPath)), (std::vector<int>{6}));

  fs::remove(pendingRestorePath(dbPath));
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(testing::thrownText<StateError>([&] { stageRestore((tmp / "backup.sqlite").string(), dbPath); }, "staged"),
            "暂存备份失败：账本正被其他程序写入，请稍后再试");
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  EXPECT_FALSE(fs::exists(pendingRestorePath(dbPath)));
  for (const auto& name : namesIn(tmp.path())) EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
}

}  // namespace
}  // namespace vellumar
