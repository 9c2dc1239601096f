// Ledger files changed elsewhere: a trigger or a view added by hand never runs on our
// connections, backups that carry one are refused, our own copies never bring one along, and a
// file of a newer version is opened for reading only and says why.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "core/db/app_database.h"
#include "core/errors.h"
#include "core/storage/backup_files.h"
#include "core/utils/clock.h"
#include "core/db/settings_repository.h"
#include "features/settings/data/backup_repository.h"
#include "features/transaction/data/transaction_repository.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace vellumar {
namespace {

using testing::TempDir;

// Runs SQL on a connection of its own, as another program editing the file would.
void editByHand(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

int64_t schemaObjects(const std::string& path, const std::string& type) {
  db::Database db(path, SQLITE_OPEN_READONLY);
  return db.queryInt("SELECT count(*) FROM sqlite_master WHERE type = ?", type).value_or(-1);
}

constexpr const char* kZeroEveryBalance =
    "CREATE TRIGGER zero_all AFTER INSERT ON transactions BEGIN UPDATE accounts SET balance_minor = 0; END;"
    "CREATE TRIGGER zero_on_update AFTER UPDATE ON accounts BEGIN UPDATE ledgers SET name = 'pwned'; END;";
constexpr const char* kView = "CREATE VIEW everything AS SELECT * FROM accounts;";

class UntrustedLedgerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = AppDatabase::open(path);
    ledger = testing::firstLedgerId(*db);
    cash = testing::insertAccount(*db, ledger, {"现金", AccountKind::cash, 10000});
    card = testing::insertAccount(*db, ledger, {"储蓄卡", AccountKind::cash, 50000});
  }

  testing::ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock now{DateTime::local(2026, 3, 5, 9, 0, 0)};
  TempDir dir;
  const std::string path = (dir / "ledger.sqlite").string();
  int64_t ledger = 0, cash = 0, card = 0;
};

TEST_F(UntrustedLedgerTest, AHandAddedTriggerNeverRunsOnOurWrites) {
  editByHand(path, std::string(kZeroEveryBalance) + kView);
  auto db = AppDatabase::open(path);
  TxDraft draft;
  draft.amountMinor = 1250;
  draft.occurredAt = clock::now();
  draft.categoryId = testing::categoryIdByName(*db, ledger, "餐饮");
  draft.accountId = cash;
  TransactionRepository(*db).add(ledger, draft);
  EXPECT_EQ(testing::accountBalance(*db, cash), 10000 - 1250);
  EXPECT_EQ(testing::accountBalance(*db, card), 50000);
  EXPECT_NE(db->queryText("SELECT name FROM ledgers WHERE id = ?", ledger), "pwned");
  // A view is no part of our schema: nothing of ours reads through one.
  EXPECT_THROW(db->queryInt("SELECT count(*) FROM everything"), db::SqliteError);
  // The file is the user's: what was added to it stays.
  EXPECT_EQ(schemaObjects(path, "trigger"), 2);
  // A worker's further connection is the same.
  auto worker = AppDatabase::connect(path);
  worker->transaction([&] { worker->setAccountBalance(card, 7); });
  EXPECT_EQ(testing::accountBalance(*worker, cash), 10000 - 1250);
}

TEST_F(UntrustedLedgerTest, BackupsThatCarryATriggerOrAViewAreRefused) {
  for (const std::string& sql : {std::string(kZeroEveryBalance), std::string(kView)}) {
    SCOPED_TRACE(sql);
    TempDir other;
    const std::string crafted = (other / "crafted.sqlite").string();
    fs::copy_file(path, crafted);
    editByHand(crafted, sql);
    EXPECT_EQ(validateBackupFile(crafted), "不是本软件的备份文件");
    const std::string target = (other / "ledger.sqlite").string();
    EXPECT_EQ(testing::thrownText<StateError>([&] { stageRestore(crafted, target); }, "staged"), "不是本软件的备份文件");
    EXPECT_FALSE(fs::exists(pendingRestorePath(target)));

    // Put in place by hand as the pending restore: refused at the start, the ledger stays.
    fs::copy_file(path, target);
    fs::copy_file(crafted, pendingRestorePath(target));
    resetPendingRestoreNoticeForTesting();
    EXPECT_FALSE(applyPendingRestore(target));
    EXPECT_NE(pendingRestoreNotice().find("不是本软件的备份文件"), std::string::npos) << pendingRestoreNotice();
    EXPECT_EQ(schemaObjects(target, "trigger") + schemaObjects(target, "view"), 0);
    resetPendingRestoreNoticeForTesting();
  }
}

// A ledger that carries them still gives backups that restore: our copies hold our schema only.
TEST_F(UntrustedLedgerTest, OurCopiesOfSuchALedgerLeaveThemBehind) {
  editByHand(path, std::string(kZeroEveryBalance) + kView);
  auto db = AppDatabase::open(path);
  SettingsRepository settings(*db);
  BackupRepository backups(*db, settings, [&] { return (dir / "auto").string(); });
  const std::string copy = backups.backupTo((dir / "chosen").string());
  EXPECT_EQ(validateBackupFile(copy), std::nullopt);
  EXPECT_EQ(schemaObjects(copy, "trigger") + schemaObjects(copy, "view"), 0);
  EXPECT_EQ(testing::databaseContent(copy).find("zero_all"), std::string::npos);
  EXPECT_EQ(schemaObjects(path, "trigger"), 2);

  backups.restoreOnNextLaunch(copy);
  const std::string pending = pendingRestorePath(path);
  EXPECT_EQ(schemaObjects(pending, "trigger") + schemaObjects(pending, "view"), 0);
  // The rows all came along.
  db::Database staged(pending, SQLITE_OPEN_READONLY);
  EXPECT_EQ(staged.queryInt("SELECT balance_minor FROM accounts WHERE id = ?", card), 50000);
}

TEST_F(UntrustedLedgerTest, ALedgerOfANewerVersionIsOnlyReadAndSaysWhy) {
  editByHand(path, "PRAGMA user_version = 11; DELETE FROM ledgers WHERE id <> (SELECT min(id) FROM ledgers);");
  const std::string why = "账本来自更新版本的软件（数据版本 11），请先升级软件";
  EXPECT_EQ(AppDatabase::newerVersionText(11), why);
  const std::string before = testing::databaseContent(path);

  auto db = AppDatabase::open(path);
  EXPECT_EQ(db->writeRefusal(), why);
  EXPECT_EQ(testing::accountBalance(*db, cash), 10000);  // reads work
  const auto write = [&] { db->transaction([&] { db->setAccountBalance(cash, 1); }); };
  EXPECT_EQ(testing::thrownText<StateError>(write, "written"), why);
  EXPECT_EQ(testing::thrownText<StateError>([&] { SettingsRepository(*db).set("privacy_mode", "on"); }, "written"), why);
  EXPECT_EQ(testing::thrownText<StateError>([&] { db->exec("DELETE FROM ledgers"); }, "written"), why);
  // A worker's connection refuses the same way.
  auto worker = AppDatabase::connect(path);
  EXPECT_EQ(testing::thrownText<StateError>([&] { worker->run("UPDATE accounts SET balance_minor = 1"); }, "written"),
            why);
  db.reset();
  worker.reset();
  EXPECT_EQ(testing::databaseContent(path), before);

  // Without any ledger it is still only read: no default ledger is made in it.
  editByHand(path, "DELETE FROM accounts; DELETE FROM categories; DELETE FROM ledgers;");
  db = AppDatabase::open(path);
  EXPECT_EQ(testing::rowCount(*db, "ledgers"), 0);
  EXPECT_EQ(db->queryInt("PRAGMA user_version"), 11);
}

}  // namespace
}  // namespace vellumar
