// The real `vellumar --mcp` process on ledger files it cannot trust and on a disk or a lock it
// cannot control: a ledger whose schema is not ours (a hand-added trigger, cascade, index, CHECK
// or view) or of a newer version is read but never written, a backup that carries such a change
// is not rolled back to, nor is any over a newer ledger, a damaged day of the asset history reads
// as null, another program's write lock and a full disk are told in words.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/db/app_database.h"
#include "core/db/schema_check.h"
#include "core/utils/clock.h"
#include "features/asset_history/data/asset_history_repository.h"
#include "mcp/data/agent_write_files.h"
#include "mcp/server/tool_kit.h"
#include "support/crafted_ledgers.h"
#include "support/ledger_fixture.h"
#include "support/mcp_process_fixture.h"
#include "support/small_disk.h"
#include "support/test_env.h"

namespace vellumar::mcp {
namespace {

namespace fs = std::filesystem;

using testing::editByHand;

class UntrustedLedgerProcess : public testing::McpProcessTest {
 protected:
  UntrustedLedgerProcess() : McpProcessTest("Asia/Shanghai") {}
  void SetUp() override {
    auto db = AppDatabase::open(path());
    home = testing::firstLedgerId(*db);
    cash = testing::insertAccount(*db, home, {"现金", AccountKind::cash, 10000});
    card = testing::insertAccount(*db, home, {"储蓄卡", AccountKind::cash, 50000});
    meals = testing::categoryIdByName(*db, home, "餐饮");
  }
  Json expense(int64_t amount) const {
    return {{"ledger_id", home}, {"type", "expense"}, {"amount_minor", amount}, {"occurred_at", "2026-03-04"},
            {"category_id", meals}, {"account_id", cash}};
  }
  int64_t balance(int64_t account) {
    db::Database db(path(), SQLITE_OPEN_READONLY);
    return db.queryInt("SELECT balance_minor FROM accounts WHERE id = ?", account).value_or(-1);
  }

  int64_t home = 0, cash = 0, card = 0, meals = 0;
};

TEST_F(UntrustedLedgerProcess, AHandAddedTriggerIsNeverWrittenUnderAndABackupCarryingOneIsNotRestored) {
  {
    // A backup of our own, taken before a write.
    auto p = start();
    p->initialize();
    ASSERT_FALSE(isError(p->callTool("add_transaction", expense(1250))));
    EXPECT_EQ(p->finish(), 0);
  }
  editByHand(path(),
             "CREATE TRIGGER zero_all AFTER INSERT ON transactions BEGIN UPDATE accounts SET balance_minor = 0; END;"
             "CREATE VIEW v AS SELECT 1;");
  auto p = start();
  p->initialize();
  const Json added = p->callTool("add_transaction", expense(100));
  EXPECT_TRUE(isError(added));
  EXPECT_EQ(textOf(added), differentSchemaText("多了触发器 zero_all"));
  EXPECT_EQ(balance(cash), 10000 - 1250);
  EXPECT_EQ(balance(card), 50000);

  // A backup crafted with a trigger is refused; one of ours puts the ledger right at the next start.
  const Json backups = Json::parse(textOf(p->callTool("list_backups", Json::object())));
  ASSERT_EQ(backups.size(), 1u);
  const fs::path crafted = fs::path(mcpBackupDir(dir.str())) / "ledger-mcp-20200101-000000.sqlite";
  fs::copy_file(fs::path(mcpBackupDir(dir.str())) / backups[0]["file"].get<std::string>(), crafted);
  editByHand(crafted.string(), "CREATE TRIGGER t AFTER INSERT ON ledgers BEGIN DELETE FROM accounts; END;");
  const Json refused = p->callTool("rollback_backup", {{"file", crafted.filename().string()}, {"confirm", true}});
  EXPECT_TRUE(isError(refused));
  EXPECT_EQ(textOf(refused), "不是本软件的备份文件");
  EXPECT_FALSE(fs::exists(path() + ".restore"));
  const Json ok = p->callTool("rollback_backup", {{"file", backups[0]["file"]}, {"confirm", true}});
  EXPECT_FALSE(isError(ok)) << textOf(ok);
  EXPECT_EQ(p->finish(), 0);
}

// A backup whose rows no writer stores (a transaction on an account that is not there, an account
// kind no enumeration has) is not rolled back to: the refusal names the rows, nothing is staged,
// and the server keeps serving.
TEST_F(UntrustedLedgerProcess, ABackupWithRowsNoWriterStoresIsNotRolledBackTo) {
  auto p = start();
  p->initialize();
  ASSERT_FALSE(isError(p->callTool("add_transaction", expense(1250))));
  ASSERT_FALSE(isError(p->callTool("add_transaction", expense(300))));
  const Json backups = Json::parse(textOf(p->callTool("list_backups", Json::object())));
  ASSERT_EQ(backups.size(), 2u);
  const fs::path crafted = fs::path(mcpBackupDir(dir.str())) / "ledger-mcp-20200101-000000.sqlite";
  fs::copy_file(fs::path(mcpBackupDir(dir.str())) / backups[0]["file"].get<std::string>(), crafted);
  const int64_t tx = db::Database(crafted.string()).queryInt("SELECT min(id) FROM transactions").value_or(0);
  editByHand(crafted.string(), "UPDATE transactions SET account_id = 99999 WHERE id = " + std::to_string(tx) +
                                   "; UPDATE accounts SET kind = 'bogus' WHERE id = " + std::to_string(card) + ";");
  const Json refused = p->callTool("rollback_backup", {{"file", crafted.filename().string()}, {"confirm", true}});
  EXPECT_TRUE(isError(refused));
  EXPECT_EQ(textOf(refused), "备份中有本软件不会保存的数据，不能用来恢复：账户 id=" + std::to_string(card) + "（类型无效）、流水 id=" +
                                 std::to_string(tx) + "（账户不存在）");
  EXPECT_FALSE(fs::exists(path() + ".restore"));
  EXPECT_FALSE(isError(p->callTool("list_accounts", Json::object())));
  EXPECT_EQ(p->finish(), 0);
}

// Each crafted ledger: every write tool answers with the words naming what differs, reads work,
// and not a byte of the file, its backups or its audit changes.
TEST_F(UntrustedLedgerProcess, ALedgerWhoseSchemaIsNotOursIsReadButNeverWritten) {
  int64_t memo = 0;
  {
    auto db = AppDatabase::open(path());
    db->run("INSERT INTO investment_memos (ledger_id, occurred_at, kind, body) VALUES (?, 0, 'mindset', 'x')", home);
    memo = db->lastInsertRowId();
    // Transactions the hand-made cascade would take with the memo.
    for (int i = 0; i < 3; ++i)
      db->run("INSERT INTO transactions (ledger_id, type, amount_minor, category_id, account_id, occurred_at, "
              "recurring_rule_id) VALUES (?, 'expense', 100, ?, ?, 0, ?)",
              home, meals, cash, memo);
  }
  const std::string pristine = (dir / "pristine.sqlite").string();
  fs::copy_file(path(), pristine);
  for (const auto& c : testing::craftedLedgers()) {
    SCOPED_TRACE(c.name);
    fs::copy_file(pristine, path(), fs::copy_options::overwrite_existing);
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(path() + suffix);
    // As another program leaves it: in the rollback journal's mode, whose header our opening
    // would rewrite to switch it to the write-ahead log.
    editByHand(path(), c.sql + "PRAGMA journal_mode = DELETE;");
    const std::string before = testing::wholeContent(path());
    const std::string bytes = testing::readFile(path());
    const std::string why = differentSchemaText(c.difference);
    auto p = start();
    p->initialize();
    const Json accounts = p->callTool("list_accounts", Json::object());
    ASSERT_FALSE(isError(accounts)) << textOf(accounts);
    EXPECT_EQ(Json::parse(textOf(accounts)).size(), 2u);
    for (const auto& [tool, args] : std::vector<std::pair<std::string, Json>>{
             {"delete_memo", {{"memo_id", memo}, {"confirm", true}}},
             {"add_transaction", expense(100)},
             {"set_account_balance", {{"account_id", cash}, {"value_minor", 1}}}}) {
      const Json r = p->callTool(tool, args);
      EXPECT_TRUE(isError(r)) << tool;
      EXPECT_EQ(textOf(r), why) << tool;
    }
    EXPECT_EQ(p->finish(), 0);
    EXPECT_EQ(testing::wholeContent(path()), before);
    EXPECT_TRUE(testing::readFile(path()) == bytes) << "the file's bytes changed";
    EXPECT_FALSE(fs::exists(mcpBackupDir(dir.str())));
    EXPECT_FALSE(fs::exists(dir / "mcp_audit.log"));
  }
}

TEST_F(UntrustedLedgerProcess, ALedgerOfANewerVersionIsReadButNeverWritten) {
  editByHand(path(), "PRAGMA user_version = 11; PRAGMA journal_mode = DELETE;");
  const std::string before = testing::databaseContent(path());
  const std::string bytes = testing::readFile(path());
  const std::string why = "账本来自更新版本的软件（数据版本 11），请先升级软件";
  auto p = start();
  p->initialize();
  const Json accounts = p->callTool("list_accounts", Json::object());
  ASSERT_FALSE(isError(accounts)) << textOf(accounts);
  EXPECT_EQ(Json::parse(textOf(accounts)).size(), 2u);
  EXPECT_FALSE(isError(p->callTool("query", {{"sql", "SELECT count(*) FROM accounts"}})));
  EXPECT_FALSE(isError(p->callTool("net_worth", {{"ledger_id", home}})));

  Json dry = expense(100);
  dry["dry_run"] = true;
  for (const auto& [tool, args] : std::vector<std::pair<std::string, Json>>{
           {"add_transaction", expense(100)},
           {"add_transaction", dry},
           {"set_account_balance", {{"account_id", cash}, {"value_minor", 1}}},
           {"add_memo", {{"ledger_id", home}, {"kind", "mindset"}, {"body", "x"}}}}) {
    const Json r = p->callTool(tool, args);
    EXPECT_TRUE(isError(r)) << tool;
    EXPECT_EQ(textOf(r), why) << tool << " " << args.dump();
  }
  EXPECT_EQ(p->finish(), 0);
  EXPECT_EQ(testing::databaseContent(path()), before);
  // Every byte as it was: a file only read is not even switched to the write-ahead log.
  EXPECT_TRUE(testing::readFile(path()) == bytes) << "the file's bytes changed";
  EXPECT_FALSE(fs::exists(mcpBackupDir(dir.str())));
  EXPECT_FALSE(fs::exists(dir / "mcp_audit.log"));
}

// A backup of ours is never staged over a ledger a newer program wrote: the next start would put
// it in place of the newer ledger.
TEST_F(UntrustedLedgerProcess, NoRollbackOverALedgerOfANewerVersion) {
  fs::create_directories(mcpBackupDir(dir.str()));
  const fs::path backup = fs::path(mcpBackupDir(dir.str())) / "ledger-mcp-20200101-000000.sqlite";
  fs::copy_file(path(), backup);
  editByHand(path(), "PRAGMA user_version = 11;");
  const std::string before = testing::wholeContent(path());
  auto p = start();
  p->initialize();
  const Json r = p->callTool("rollback_backup", {{"file", backup.filename().string()}, {"confirm", true}});
  EXPECT_TRUE(isError(r));
  EXPECT_EQ(textOf(r), "账本来自更新版本的软件（数据版本 11），请先升级软件");
  EXPECT_FALSE(fs::exists(path() + ".restore"));
  // The server goes on serving.
  EXPECT_FALSE(isError(p->callTool("list_accounts", Json::object())));
  EXPECT_EQ(p->finish(), 0);
  EXPECT_EQ(testing::wholeContent(path()), before);
  EXPECT_FALSE(fs::exists(dir / "mcp_audit.log"));
}

TEST_F(UntrustedLedgerProcess, ADamagedDayOfTheAssetHistoryReadsAsNull) {
  {
    auto db = AppDatabase::open(path());
    for (int day = 1; day <= 3; ++day) {
      clock::ScopedFixedClock at(DateTime::local(2026, 3, day, 10, 0, 0));
      AssetHistoryRepository(*db).captureAll();
    }
  }
  editByHand(path(), "UPDATE asset_daily SET accounts_json = '[{\"id\": 1e400' WHERE day = '2026-03-02';");
  auto p = start();
  p->initialize();
  const Json r = p->callTool("list_asset_history", {{"ledger_id", home}, {"with_accounts", true}});
  ASSERT_FALSE(isError(r)) << textOf(r);
  const Json days = Json::parse(textOf(r));
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0]["accounts"].size(), 2u);
  EXPECT_EQ(days[1]["day"], "2026-03-02");
  EXPECT_TRUE(days[1]["accounts"].is_null());
  EXPECT_EQ(days[1]["net_minor"], 60000);
  EXPECT_EQ(days[2]["accounts"].size(), 2u);
  EXPECT_EQ(p->finish(), 0);
}

// Another program holds the write lock past the busy time-out: words, not "database is locked".
TEST_F(UntrustedLedgerProcess, AWriteLockHeldElsewhereIsToldInWords) {
  auto p = start();
  p->initialize();
  ASSERT_FALSE(isError(p->callTool("list_accounts", Json::object())));
  db::Database other(path());
  other.exec("BEGIN IMMEDIATE");
  const Json r = p->callTool("add_transaction", expense(100));
  other.exec("ROLLBACK");
  EXPECT_TRUE(isError(r));
  EXPECT_EQ(textOf(r), "数据库错误：账本正被其他程序写入，请稍后再试");
  EXPECT_EQ(p->finish(), 0);
  EXPECT_NE(p->stderrText().find("database is locked"), std::string::npos) << p->stderrText();
  EXPECT_EQ(balance(cash), 10000);
}

// The ledger on a disk that fills up: the agent reads where, the ledger keeps every row, and once
// there is room again the same write goes through.
TEST_F(UntrustedLedgerProcess, AFullDiskIsToldInWordsAndLosesNothing) {
  const fs::path disk = dir / "disk";
  fs::create_directories(disk);
  auto p = start({.beforeExec = [&] { return testing::mountSmallDisk(disk, 2 * 1024 * 1024); },
                  .ledger = (disk / "ledger.sqlite").string()});
  try {
    p->request({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "ping"}});
  } catch (const std::exception&) {
    GTEST_SKIP() << "no small disk can be mounted here (needs root or unprivileged user namespaces)";
  }
  p->initialize();
  const Json made = p->callTool(
      "create_account", {{"ledger_id", 1}, {"kind", "cash"}, {"name", "现金"}, {"balance_minor", 10000}});
  ASSERT_FALSE(isError(made)) << textOf(made);
  const int64_t account = Json::parse(textOf(made)).get<int64_t>();
  const Json meal = p->callTool("query", {{"sql", "SELECT id FROM categories WHERE name = '餐饮' LIMIT 1"}});
  const int64_t category = Json::parse(textOf(meal))[0]["id"].get<int64_t>();

  const fs::path seen = testing::seenBy(p->pid(), disk);
  const fs::path filler = testing::fillDisk(seen);
  const Json expenseArgs = {{"ledger_id", 1}, {"type", "expense"}, {"amount_minor", 1250}, {"occurred_at", "2026-03-04"},
                            {"category_id", category}, {"account_id", account}};
  const Json full = p->callTool("add_transaction", expenseArgs);
  EXPECT_TRUE(isError(full));
  EXPECT_EQ(textOf(full), "磁盘空间不足：" + (disk / "mcp_backups").string());
  fs::remove(filler);
  const Json accounts = Json::parse(textOf(p->callTool("list_accounts", Json::object())));
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0]["balance_minor"], 10000);
  const Json again = p->callTool("add_transaction", expenseArgs);
  EXPECT_FALSE(isError(again)) << textOf(again);
  EXPECT_EQ(Json::parse(textOf(p->callTool("list_accounts", Json::object())))[0]["balance_minor"], 10000 - 1250);
  EXPECT_EQ(p->finish(), 0);
}

}  // namespace
}  // namespace vellumar::mcp
