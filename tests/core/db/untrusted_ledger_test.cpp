// Ledger files changed elsewhere: a trigger or a view added by hand never runs on our
// connections, backups that carry one are refused, our own copies never bring one along, a file
// whose schema is not ours or of a newer version is opened for reading only and says why, and a
// staged restore never replaces a newer ledger.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "core/db/app_database.h"
#include "core/db/schema_check.h"
#include "core/errors.h"
#include "core/storage/backup_files.h"
#include "core/utils/clock.h"
#include "core/db/settings_repository.h"
#include "features/settings/data/backup_repository.h"
#include "features/transaction/data/transaction_repository.h"
#include "support/crafted_ledgers.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace vellumar {
namespace {

using testing::TempDir;

using testing::editByHand;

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

TEST_F(UntrustedLedgerTest, AHandAddedTriggerNeverRunsOnOurConnections) {
  editByHand(path, std::string(kZeroEveryBalance) + kView);
  // The program opens such a file for reading only, naming the first object it does not know.
  EXPECT_EQ(AppDatabase::open(path)->writeRefusal(), differentSchemaText("多了触发器 zero_all"));
  EXPECT_EQ(AppDatabase::connect(path)->writeRefusal(), differentSchemaText("多了触发器 zero_all"));
  // Beneath that, no connection of ours runs a trigger or reads through a view.
  db::Database db(path);
  db.run("INSERT INTO transactions (ledger_id, type, amount_minor, account_id, occurred_at) "
         "VALUES (?, 'expense', 1250, ?, 0)",
         ledger, cash);
  db.run("UPDATE accounts SET balance_minor = 8750 WHERE id = ?", cash);
  EXPECT_EQ(testing::accountBalance(db, cash), 10000 - 1250);
  EXPECT_EQ(testing::accountBalance(db, card), 50000);
  EXPECT_NE(db.queryText("SELECT name FROM ledgers WHERE id = ?", ledger), "pwned");
  EXPECT_THROW(db.queryInt("SELECT count(*) FROM everything"), db::SqliteError);
  // The file is the user's: what was added to it stays.
  EXPECT_EQ(schemaObjects(path, "trigger"), 2);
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

// A ledger whose schema another program changed so that a write would do what ours never means
// opens for reading only, with the words naming what differs, on every connection; nothing is
// written to it (no upgrade, no default ledger), and as a backup it is refused.
TEST_F(UntrustedLedgerTest, ALedgerWhoseSchemaIsNotOursIsOnlyReadAndIsNoBackup) {
  {
    auto db = AppDatabase::open(path);
    db->run("INSERT INTO investment_memos (ledger_id, occurred_at, kind, body) VALUES (?, 0, 'mindset', 'x')", ledger);
    TxDraft draft;
    draft.amountMinor = 500;
    draft.occurredAt = clock::now();
    draft.categoryId = testing::categoryIdByName(*db, ledger, "餐饮");
    draft.accountId = cash;
    TransactionRepository(*db).add(ledger, draft);
  }
  for (const auto& c : testing::craftedLedgers()) {
    SCOPED_TRACE(c.name);
    TempDir other;
    const std::string crafted = (other / "ledger.sqlite").string();
    fs::copy_file(path, crafted);
    editByHand(crafted, c.sql);
    const std::string before = testing::wholeContent(crafted);
    const std::string why = differentSchemaText(c.difference);
    {
      auto db = AppDatabase::open(crafted);
      EXPECT_EQ(db->writeRefusal(), why);
      EXPECT_EQ(testing::accountBalance(*db, card), 50000);  // reads work
      EXPECT_EQ(testing::thrownText<StateError>([&] { db->exec("DELETE FROM transactions"); }, "written"), why);
      EXPECT_EQ(testing::thrownText<StateError>([&] { SettingsRepository(*db).set("privacy_mode", "on"); }, "written"),
                why);
      auto worker = AppDatabase::connect(crafted);
      EXPECT_EQ(worker->writeRefusal(), why);
      EXPECT_EQ(testing::thrownText<StateError>([&] { worker->run("DELETE FROM accounts"); }, "written"), why);
    }
    EXPECT_EQ(testing::wholeContent(crafted), before);

    // As a backup: refused when chosen, when staged and when found staged at the start.
    EXPECT_EQ(validateBackupFile(crafted), "不是本软件的备份文件");
    const std::string target = (other / "target.sqlite").string();
    fs::copy_file(path, target);
    const std::string ours = testing::wholeContent(target);
    EXPECT_EQ(testing::thrownText<StateError>([&] { stageRestore(crafted, target); }, "staged"), "不是本软件的备份文件");
    EXPECT_FALSE(fs::exists(pendingRestorePath(target)));
    fs::copy_file(crafted, pendingRestorePath(target));
    resetPendingRestoreNoticeForTesting();
    EXPECT_FALSE(applyPendingRestore(target));
    EXPECT_NE(pendingRestoreNotice().find("不是本软件的备份文件"), std::string::npos) << pendingRestoreNotice();
    EXPECT_EQ(testing::wholeContent(target), ours);
    resetPendingRestoreNoticeForTesting();
  }
}

// An ordinary ledger of an earlier version is still upgraded, written and restored.
TEST_F(UntrustedLedgerTest, AnOrdinaryLedgerOfAnEarlierVersionStillUpgradesAndOpens) {
  editByHand(path, testing::kOrdinaryVersion8);
  TempDir other;
  const std::string target = (other / "ledger.sqlite").string();
  fs::copy_file(path, target);
  EXPECT_EQ(validateBackupFile(path), std::nullopt);
  stageRestore(path, target);
  EXPECT_TRUE(fs::exists(pendingRestorePath(target)));

  auto db = AppDatabase::open(path);
  EXPECT_EQ(db->writeRefusal(), std::nullopt);
  EXPECT_EQ(db->versionBeforeOpen(), 8);
  EXPECT_EQ(db->queryInt("PRAGMA user_version"), AppDatabase::kSchemaVersion);
  EXPECT_EQ(schemaDifference(db->handle()), std::nullopt);
  db->run("INSERT INTO investment_memos (ledger_id, occurred_at, kind, body) VALUES (?, 0, 'mindset', 'x')", ledger);
  db->transaction([&] { db->setAccountBalance(cash, 9000); });
  EXPECT_EQ(testing::accountBalance(*db, cash), 9000);
  EXPECT_EQ(testing::accountBalance(*db, card), 50000);
}

// A restore staged for a ledger that a newer program wrote is refused when staged, and one found
// staged at the start is set aside with the same words: the newer ledger stays as it is.
TEST_F(UntrustedLedgerTest, NoStagedRestoreReplacesALedgerOfANewerVersion) {
  TempDir other;
  const std::string backup = (other / "backup.sqlite").string();
  fs::copy_file(path, backup);
  editByHand(path, "PRAGMA user_version = 11;");
  const std::string why = AppDatabase::newerVersionText(11);
  const std::string before = testing::wholeContent(path);

  EXPECT_EQ(testing::thrownText<StateError>([&] { stageRestore(backup, path); }, "staged"), why);
  EXPECT_FALSE(fs::exists(pendingRestorePath(path)));

  fs::copy_file(backup, pendingRestorePath(path));
  resetPendingRestoreNoticeForTesting();
  EXPECT_FALSE(applyPendingRestore(path));
  EXPECT_EQ(pendingRestoreNotice().rfind(why, 0), 0u) << pendingRestoreNotice();
  EXPECT_FALSE(fs::exists(pendingRestorePath(path)));
  EXPECT_EQ(testing::wholeContent(path), before);
  int setAside = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    setAside += name.rfind("ledger.restore-invalid-", 0) == 0 && name.ends_with(".sqlite");
  }
  EXPECT_EQ(setAside, 1);
  resetPendingRestoreNoticeForTesting();
}

}  // namespace
}  // namespace vellumar
