// Ledger files changed elsewhere: a trigger or a view added by hand never runs on our
// connections, backups that carry one are refused, our own copies never bring one along, a file
// whose schema is not ours or of a newer version is opened for reading only and says why, and a
// staged restore never replaces a newer ledger.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/db/app_database.h"
#include "core/money/currency_code.h"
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

// A ledger opened for reading only keeps every byte: it is not even switched to the write-ahead
// log (which rewrites its header), on the first connection or a worker's.
TEST_F(UntrustedLedgerTest, ALedgerOnlyReadKeepsEveryByte) {
  std::vector<std::pair<std::string, std::string>> cases = {{"newer", "PRAGMA user_version = 11;"}};
  for (const auto& c : testing::craftedLedgers()) cases.emplace_back(c.name, c.sql);
  const std::string pristine = (dir / "pristine.sqlite").string();
  fs::copy_file(path, pristine);
  for (const auto& [name, sql] : cases) {
    SCOPED_TRACE(name);
    TempDir other;
    const std::string file = (other / "ledger.sqlite").string();
    fs::copy_file(pristine, file);
    // As another program leaves it: in the rollback journal's mode.
    editByHand(file, sql + "PRAGMA journal_mode = DELETE;");
    const std::string before = testing::readFile(file);
    {
      auto db = AppDatabase::open(file);
      ASSERT_TRUE(db->writeRefusal());
      EXPECT_EQ(testing::accountBalance(*db, card), 50000);
      auto worker = AppDatabase::connect(file);
      EXPECT_EQ(testing::accountBalance(*worker, cash), 10000);
    }
    EXPECT_TRUE(testing::readFile(file) == before) << "the file's bytes changed";
    EXPECT_FALSE(fs::exists(file + "-wal"));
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

// A backup with a damaged page is refused in words when chosen or staged, and one found staged at
// the start is set aside: the good ledger stays.
TEST_F(UntrustedLedgerTest, ABackupWithADamagedPageIsNeverPutInPlace) {
  TempDir other;
  const std::string damaged = (other / "damaged.sqlite").string();
  fs::copy_file(path, damaged);
  int64_t pageSize = 0, root = 0;
  {
    db::Database db(damaged, SQLITE_OPEN_READONLY);
    pageSize = db.queryInt("PRAGMA page_size").value_or(0);
    root = db.queryInt("SELECT rootpage FROM sqlite_master WHERE name = 'accounts'").value_or(0);
  }
  ASSERT_GT(root, 1);
  {
    // The page's kind byte: no kind SQLite knows.
    std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((root - 1) * pageSize);
    f.put(static_cast<char>(0x07));
  }
  const std::string why = "备份文件已损坏（完整性检查未通过），不能用来恢复";
  EXPECT_EQ(validateBackupFile(damaged), why);
  const std::string target = (other / "ledger.sqlite").string();
  fs::copy_file(path, target);
  const std::string ours = testing::wholeContent(target);
  EXPECT_EQ(testing::thrownText<StateError>([&] { stageRestore(damaged, target); }, "staged"), why);
  EXPECT_FALSE(fs::exists(pendingRestorePath(target)));

  fs::copy_file(damaged, pendingRestorePath(target));
  resetPendingRestoreNoticeForTesting();
  EXPECT_FALSE(applyPendingRestore(target));
  EXPECT_NE(pendingRestoreNotice().find(why), std::string::npos) << pendingRestoreNotice();
  EXPECT_FALSE(fs::exists(pendingRestorePath(target)));
  EXPECT_EQ(testing::wholeContent(target), ours);
  resetPendingRestoreNoticeForTesting();
}

// Rows of a backup, made by hand on a ledger of ours ({L} its ledger, {cash} and {card} its
// accounts; ledger 90 is another one with category, account and group 900).
struct BackupRows {
  const char* name;
  const char* sql;
  std::string fault;  // the words naming the first rows at fault; empty: the backup is accepted
};

constexpr const char* kRowsBase =
    "INSERT INTO ledgers (id, name) VALUES (90, '别的账本');"
    "INSERT INTO categories (id, ledger_id, type, name) VALUES (900, 90, 'expense', '别的餐饮');"
    "INSERT INTO accounts (id, ledger_id, kind, name) VALUES (900, 90, 'cash', '别的现金');"
    "INSERT INTO account_groups (id, ledger_id, name, base_kind) VALUES (900, 90, '别的归类', 'cash');"
    "INSERT INTO transactions (id, ledger_id, type, amount_minor, category_id, account_id, occurred_at) VALUES "
    "(501, {L}, 'expense', 1250, (SELECT id FROM categories WHERE ledger_id = {L} AND name = '餐饮'), {cash}, 0);"
    "INSERT INTO budgets (id, ledger_id, category_id, amount_minor) VALUES "
    "(7, {L}, (SELECT id FROM categories WHERE ledger_id = {L} AND name = '餐饮'), 100000);"
    "INSERT INTO trades (id, ledger_id, trade_date, channel, market, symbol, name, side, quantity, price, currency, "
    "fee_minor, amount_minor) VALUES (3, {L}, 0, '券商', 'crypto', 'BTC', '比特币', 'buy', '0.5', '100', 'CNY', 5, 5000);"
    "INSERT INTO recurring_rules (id, ledger_id, name, type, amount_minor, category_id, account_id, day_of_month, "
    "start_month) VALUES (4, {L}, '房租', 'expense', 300000, "
    "(SELECT id FROM categories WHERE ledger_id = {L} AND name = '餐饮'), {cash}, 28, '2026-01');";

const BackupRows kBackupRows[] = {
    {"another ledger's category on a transaction", "UPDATE transactions SET category_id = 900 WHERE id = 501;",
     "流水 id=501（分类不存在或不属于该账本）"},
    {"another ledger's account on a transaction", "UPDATE transactions SET account_id = 900 WHERE id = 501;",
     "流水 id=501（账户不属于该账本）"},
    {"an expense under an income category",
     "UPDATE transactions SET category_id = (SELECT id FROM categories WHERE ledger_id = {L} AND type = 'income' "
     "LIMIT 1) WHERE id = 501;",
     "流水 id=501（分类类型与流水类型不一致）"},
    {"an amount past the bound", "UPDATE transactions SET amount_minor = 1000000000000001 WHERE id = 501;",
     "流水 id=501（金额超出范围（单笔最多 10,000,000,000,000.00））"},
    {"an amount of 0", "UPDATE transactions SET amount_minor = 0 WHERE id = 501;", "流水 id=501（金额必须大于 0）"},
    {"an account in another ledger's group", "UPDATE accounts SET group_id = 900 WHERE id = {card};",
     "账户 id={card}（归类不存在或不属于该账本）"},
    {"a balance past the bound", "UPDATE accounts SET balance_minor = -1000000000000001 WHERE id = {cash};",
     "账户 id={cash}（金额超出范围）"},
    {"a budget on an income category",
     "UPDATE budgets SET category_id = (SELECT id FROM categories WHERE ledger_id = {L} AND name = '工资') WHERE id = 7;",
     "预算 id=7（预算只能设在支出分类上）"},
    {"a budget below 0", "UPDATE budgets SET amount_minor = -1 WHERE id = 7;", "预算 id=7（金额必须大于 0）"},
    {"a budget on another ledger's category", "UPDATE budgets SET category_id = 900 WHERE id = 7;",
     "预算 id=7（分类不存在或不属于该账本）"},
    {"a rule on day 32", "UPDATE recurring_rules SET day_of_month = 32 WHERE id = 4;",
     "周期规则 id=4（每月执行日须在 1 到 28 日之间）"},
    {"a rule booking to another ledger's account", "UPDATE recurring_rules SET account_id = 900 WHERE id = 4;",
     "周期规则 id=4（账户不属于该账本）"},
    {"a trade of quantity 0", "UPDATE trades SET quantity = '0' WHERE id = 3;", ""},
    {"a trade at price -1", "UPDATE trades SET price = '-1' WHERE id = 3;", ""},
    {"a trade at price 0", "UPDATE trades SET price = '0' WHERE id = 3;", ""},
    // Values no enumeration has, times in no form the writers store, rows that are not there.
    {"an account kind no writer stores", "UPDATE accounts SET kind = 'bogus' WHERE id = {cash};",
     "账户 id={cash}（类型无效）"},
    {"a group kind no writer stores", "UPDATE account_groups SET base_kind = 'bogus' WHERE id = 900;",
     "归类 id=900（类型无效）"},
    {"a trade side no writer stores", "UPDATE trades SET side = 'bogus' WHERE id = 3;", "交易 id=3（方向无效）"},
    {"a trade market no writer stores", "UPDATE trades SET market = 'Crypto' WHERE id = 3;", "交易 id=3（市场无效）"},
    {"a transaction type no writer stores", "UPDATE transactions SET type = 'bogus' WHERE id = 501;",
     "流水 id=501（类型无效）"},
    {"a time on no day", "UPDATE transactions SET occurred_at = '2025-02-30' WHERE id = 501;",
     "流水 id=501（发生时间不是有效的时间）"},
    {"a time as text", "UPDATE transactions SET occurred_at = '2025-1-5' WHERE id = 501;",
     "流水 id=501（发生时间不是有效的时间）"},
    {"a time past any clock", "UPDATE transactions SET occurred_at = 9000000000000000000 WHERE id = 501;",
     "流水 id=501（发生时间不是有效的时间）"},
    {"a transaction on no account", "UPDATE transactions SET account_id = 99999 WHERE id = 501;",
     "流水 id=501（账户不存在）"},
    {"a transaction in no category", "UPDATE transactions SET category_id = 99999 WHERE id = 501;",
     "流水 id=501（分类不存在或不属于该账本）"},
    {"a balance of 5e18 and a currency !!",
     "UPDATE accounts SET balance_minor = 5000000000000000000 WHERE id = {cash};"
     "UPDATE accounts SET currency = '!!' WHERE id = {card};",
     "账户 id={cash}（金额超出范围）、账户 id={card}（" + std::string(kCurrencyCodeMessage) + "）"},
    {"a trade with fee -5", "UPDATE trades SET fee_minor = -5 WHERE id = 3;", "交易 id=3（手续费不能为负数）"},
    {"a trade in no currency", "UPDATE trades SET currency = '人民币' WHERE id = 3;", "交易 id=3（" + std::string(kCurrencyCodeMessage) + "）"},
    {"three rows at fault, named in table order",
     "INSERT INTO transactions (id, ledger_id, type, amount_minor, account_id, occurred_at) VALUES "
     "(502, {L}, 'expense', -3, {cash}, 0), (503, {L}, 'income', 5, 900, 0);"
     "UPDATE budgets SET amount_minor = -1 WHERE id = 7; UPDATE trades SET fee_minor = -5 WHERE id = 3;",
     "流水 id=502（金额必须大于 0）、流水 id=503（账户不属于该账本）、预算 id=7（金额必须大于 0）"},
    // What earlier versions stored is restored.
    {"the rows as they are", "", ""},
    {"a same-currency transfer with its own arriving amount",
     "INSERT INTO transactions (ledger_id, type, amount_minor, currency, account_id, to_account_id, to_amount_minor, "
     "occurred_at) VALUES ({L}, 'transfer', 1000, 'CNY', {cash}, {card}, 900, 0);",
     ""},
    {"a rule on day 31", "UPDATE recurring_rules SET day_of_month = 31 WHERE id = 4;", ""},
    {"a budget of 0", "UPDATE budgets SET amount_minor = 0 WHERE id = 7;", ""},
    // The trade repository stores a code as given once it reads as one.
    {"a trade in cny", "UPDATE trades SET currency = ' cny' WHERE id = 3;", ""},
    {"a budget on a sub-category",
     "UPDATE budgets SET category_id = (SELECT id FROM categories WHERE ledger_id = {L} AND parent_id IS NOT NULL AND "
     "type = 'expense' LIMIT 1) WHERE id = 7;",
     ""},
    {"an account's lower-case currency and its twin",
     "UPDATE accounts SET currency = 'usd' WHERE id = {card};"
     "INSERT INTO accounts (ledger_id, kind, name) SELECT ledger_id, kind, name FROM accounts WHERE id = {cash};",
     ""},
};

std::string filledIn(std::string sql, const std::map<std::string, int64_t>& values) {
  for (const auto& [key, value] : values)
    for (std::size_t at; (at = sql.find(key)) != std::string::npos;) sql.replace(at, key.size(), std::to_string(value));
  return sql;
}

// A backup whose rows no writer of ours would store is refused, naming the first rows at fault,
// when chosen, staged or found staged at the start; rows earlier versions stored are restored.
TEST_F(UntrustedLedgerTest, BackupRowsPassTheRulesEveryWriterPasses) {
  const std::map<std::string, int64_t> ids = {{"{L}", ledger}, {"{cash}", cash}, {"{card}", card}};
  for (const BackupRows& c : kBackupRows) {
    SCOPED_TRACE(c.name);
    TempDir other;
    const std::string crafted = (other / "crafted.sqlite").string();
    fs::copy_file(path, crafted);
    editByHand(crafted, filledIn(std::string(kRowsBase) + c.sql, ids));
    const std::string target = (other / "ledger.sqlite").string();
    fs::copy_file(path, target);
    if (c.fault.empty()) {
      EXPECT_EQ(validateBackupFile(crafted), std::nullopt);
      stageRestore(crafted, target);
      EXPECT_TRUE(applyPendingRestore(target));
      EXPECT_EQ(AppDatabase::open(target)->writeRefusal(), std::nullopt);
      continue;
    }
    const std::string why = "备份中有本软件不会保存的数据，不能用来恢复：" + filledIn(c.fault, ids);
    EXPECT_EQ(validateBackupFile(crafted), why);
    EXPECT_EQ(testing::thrownText<StateError>([&] { stageRestore(crafted, target); }, "staged"), why);
    const std::string ours = testing::wholeContent(target);
    fs::copy_file(crafted, pendingRestorePath(target));
    resetPendingRestoreNoticeForTesting();
    EXPECT_FALSE(applyPendingRestore(target));
    EXPECT_NE(pendingRestoreNotice().find(why), std::string::npos) << pendingRestoreNotice();
    EXPECT_EQ(testing::wholeContent(target), ours);
    resetPendingRestoreNoticeForTesting();
  }
}

}  // namespace
}  // namespace vellumar
