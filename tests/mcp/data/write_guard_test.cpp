// The write guard in process: dry runs with row diffs, rehearsal, backup, commit, audit line and
// marker, and a write tool's entry.
#include "mcp/data/write_guard.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "core/errors.h"
#include "core/utils/clock.h"
#include "core/db/settings_repository.h"
#include "features/transaction/data/transaction_repository.h"
#include "mcp/data/agent_write_files.h"
#include "mcp/data/row_changes.h"
#include "mcp/server/ledger_mcp_server.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

namespace vellumar::mcp {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

// Lists the names directly inside the folder, not in subfolders, as a set, so a before-and-after
// comparison shows whether any backup, audit log or marker appeared, whatever the listing order.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// A dry run's reply carries its value under structuredContent; a real write has none, and tests
// check that with contains instead.
Json structuredOf(const ToolResult& r) { return r.at("structuredContent"); }
std::string textOf(const ToolResult& r) { return r.at("content").at(0).at("text").get<std::string>(); }

// Gives each test a fresh ledger in a temporary folder under a fixed time zone and clock, so
// backup names, audit stamps and month keys come out the same on every run (stamp 2026-03-05
// 09:07:03, month 2026-03).
class WriteGuardTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: the zone, clock and folder first, then ctx opens the
  // ledger in that folder, db refers to ctx's database, and guard wraps ctx. Moving a member above
  // dir or ctx would build it on something not yet made. The cash account starts at 10000 minor
  // units.
  WriteGuardTest() : ctx((dir / "ledger.sqlite").string()), db(ctx.db.get()), guard(ctx) {
    ledger = testing::firstLedgerId(db);
    cash = testing::insertAccount(db, ledger, {"现金", AccountKind::cash, 10000});
  }

  // The default amount of 1250 takes cash from 10000 to 8750, the balance several tests expect.
  // The occurrence time is the day before the fixed clock, in the same month.
  TxDraft lunch(int64_t amount = 1250) {
    TxDraft d;
    d.type = TxType::expense;
    d.amountMinor = amount;
    d.occurredAt = DateTime::local(2026, 3, 4, 12);
    d.categoryId = testing::categoryIdByName(db, ledger, "三餐");
    d.accountId = cash;
    d.note = "午饭";
    return d;
  }

  // A body that adds the expense through the repository, as add_transaction does.
  WriteBody addLunch(int* runs = nullptr) {
    // The body writes on the connection it is handed, not on the fixture's db, so the guard
    // decides which transaction it lands in. The counter shows how often the guard ran it. The id
    // is returned twice: as the reply's result and as the id written to the audit line and marker.
    return [this, runs](AppDatabase& on) -> WriteOutcome {
      if (runs) ++*runs;
      const int64_t id = TransactionRepository(on).add(ledger, lunch());
      return {id, id};
    };
  }

  int64_t count(const char* table) { return testing::rowCount(db, table); }
  bool exists(const char* name) { return fs::exists(dir / name); }

  // With this zone, DateTime::local(2026, 3, 4, 12) is a fixed instant, so the stored occurred_at
  // can be compared exactly.
  testing::ScopedTz tz{"Asia/Shanghai"};
  // The backup file name and the audit line's time both come from this instant.
  clock::ScopedFixedClock now{DateTime::local(2026, 3, 5, 9, 7, 3)};
  testing::TempDir dir;
  McpContext ctx;
  // A reference into ctx's database, valid only as long as ctx lives.
  AppDatabase& db;
  WriteGuard guard;
  int64_t ledger = 0;
  int64_t cash = 0;
};

TEST_F(WriteGuardTest, ADryRunListsTheChangesOfARepositoryWriteAndLeavesNothing) {
  const auto folderBefore = namesIn(dir.path());
  // The third argument true asks for a dry run.
  const ToolResult r = guard.run("add_transaction", addLunch(), true);
  const Json value = structuredOf(r);
  // The text item is the structured value written as compact JSON, so a client that reads only the
  // text gets the same data.
  EXPECT_EQ(textOf(r), dumpCompact(value));
  EXPECT_EQ(value["dry_run"], true);
  // For this body the result is the new transaction's id, which the insert entry also uses as its
  // key.
  const int64_t id = value["result"].get<int64_t>();
  const Json& changes = value["changes"];
  ASSERT_EQ(changes.size(), 3u) << changes.dump();
  // The account's balance (its update time is not listed), the new row, this month's history row.
  EXPECT_EQ(changes[0].dump(), R"({"table":"accounts","op":"update","key":)" + std::to_string(cash) +
                                   R"(,"fields":{"balance_minor":[10000,8750]}})");
  EXPECT_EQ(changes[1]["table"], "transactions");
  EXPECT_EQ(changes[1]["op"], "insert");
  EXPECT_EQ(changes[1]["key"], id);
  // An insert lists the whole new row except its creation time.
  const Json& row = changes[1]["fields"];
  EXPECT_EQ(row["id"], id);
  EXPECT_EQ(row["type"], "expense");
  EXPECT_EQ(row["amount_minor"], 1250);
  EXPECT_EQ(row["note"], "午饭");
  EXPECT_EQ(row["occurred_at"], DateTime::local(2026, 3, 4, 12).seconds());
  EXPECT_FALSE(row.contains("created_at"));
  EXPECT_EQ(changes[2].dump(), R"({"table":"balance_history","op":"insert","key":[)" + std::to_string(cash) +
                                   R"(,"2026-03"],"fields":{"account_id":)" + std::to_string(cash) +
                                   R"(,"month":"2026-03","value_minor":8750}})");
  // The reply's keys stay in the order they were written: dry_run, result, changes.
  std::vector<std::string> keys;
  for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"dry_run", "result", "changes"}));

  // The repository's own transaction ran as a savepoint inside the dry run's: nothing is left.
  EXPECT_FALSE(db.inTransaction());
  // Nothing from the dry run is left: no transaction row, no history row, and the balance is
  // unchanged.
  EXPECT_EQ(count("transactions"), 0);
  EXPECT_EQ(count("balance_history"), 0);
  EXPECT_EQ(testing::accountBalance(db, cash), 10000);
  EXPECT_EQ(namesIn(dir.path()), folderBefore);  // no backup, audit log or marker
}

TEST_F(WriteGuardTest, ChangesSortKeysAsTextAndLeaveOutTheTimes) {
  // With cash as id 1, these accounts take ids 2 to 8, so the body's two inserts get ids 9 and 10.
  for (int i = 0; i < 7; ++i) testing::insertAccount(db, ledger, {"账户" + std::to_string(i), AccountKind::cash, 0});
  ASSERT_EQ(db.queryInt("SELECT max(id) FROM accounts"), 8);
  // The tool name appears only in the audit line, which a dry run never writes, so any name works
  // here.
  const ToolResult r = guard.run("test_write",
                                 [&](AppDatabase& on) -> WriteOutcome {
                                   const int64_t nine = testing::insertAccount(on, ledger, {"九", AccountKind::cash, 0});
                                   testing::insertAccount(on, ledger, {"十", AccountKind::cash, 0});
                                   // Row 1 changes only its update time, which is left out, so it
                                   // gives no entry at all.
                                   on.run("UPDATE accounts SET updated_at = updated_at + 60 WHERE id = 1");
                                   // Row 2 changes its name and its update time; only name is
                                   // listed, with old and new values.
                                   on.run("UPDATE accounts SET name = '改名', updated_at = updated_at + 60 WHERE id = 2");
                                   // A delete lists the row as it was: id 3 is the account named
                                   // 账户1.
                                   on.run("DELETE FROM accounts WHERE id = 3");
                                   return {"ok", nine};
                                 },
                                 true);
  // Within one table this shows inserts, then deletes, then updates, each ordered by key text, so
  // "10" comes before "9".
  const Json changes = structuredOf(r)["changes"];
  std::vector<std::string> order;
  for (const auto& c : changes) order.push_back(c["op"].get<std::string>() + " " + c["key"].dump());
  EXPECT_EQ(order, (std::vector<std::string>{"insert 10", "insert 9", "delete 3", "update 2"}));
  EXPECT_EQ(changes[3]["fields"].dump(), R"({"name":["账户0","改名"]})");
  for (const auto& c : changes) {
    EXPECT_FALSE(c["fields"].contains("created_at")) << c.dump();
    EXPECT_FALSE(c["fields"].contains("updated_at")) << c.dump();
  }
  EXPECT_EQ(changes[2]["fields"]["name"], "账户1");
  EXPECT_EQ(structuredOf(r)["result"], "ok");
  // Still 8 accounts: the dry run kept neither insert nor the delete.
  EXPECT_EQ(count("accounts"), 8);
}

// Keys follow each table's key columns: accounts by id, balance_history by account and month,
// fx_rates by currency, app_settings by setting name. Tables come in a fixed order that is not
// alphabetical.
TEST_F(WriteGuardTest, DiffKeysFollowEachTablesKeyColumns) {
  db::Transaction tx(db);
  const RowSnapshot before = snapshotRows(db);
  db.run("INSERT INTO fx_rates(currency, cny_per_unit) VALUES ('USD', '7.1'), ('EUR', '7.8')");
  SettingsRepository(db).set("privacy_mode", "on");
  // Setting a balance changes the account row and also writes that month's history row, giving two
  // entries.
  db.setAccountBalance(cash, 500);
  const Json changes = diffRows(before, snapshotRows(db));
  std::vector<std::string> keys;
  for (const auto& c : changes) keys.push_back(c["table"].get<std::string>() + " " + c["key"].dump());
  EXPECT_EQ(keys, (std::vector<std::string>{"accounts " + std::to_string(cash),
                                            "balance_history [" + std::to_string(cash) + ",\"2026-03\"]",
                                            "fx_rates \"EUR\"", "fx_rates \"USD\"", "app_settings \"privacy_mode\""}));
  // An insert of a row with a text key lists all its columns.
  EXPECT_EQ(changes[2]["fields"].dump(), R"({"currency":"EUR","cny_per_unit":"7.8"})");

  // A table missing from a snapshot counts as empty: every row of the other side is a change.
  EXPECT_EQ(diffRows(RowSnapshot{}, snapshotRows(db, {"fx_rates"})).size(), 2u);
  // The other direction turns the same rows into deletes.
  EXPECT_EQ(diffRows(snapshotRows(db, {"fx_rates"}), RowSnapshot{})[0]["op"], "delete");
  // Untracked tables are never read, and nothing that did not change is listed.
  EXPECT_EQ(snapshotRows(db, {"categories", "fx_rates"}).tables.size(), 1u);
  // Identical snapshots give an empty array, not null.
  EXPECT_EQ(diffRows(snapshotRows(db), snapshotRows(db)), Json::array());
}

// The dry run compares only the rows a change touches; it must list exactly what two whole
// snapshots list, also for the changes SQLite makes on its own (cascades, REPLACE, truncation).
TEST_F(WriteGuardTest, ADryRunListsWhatTwoWholeSnapshotsList) {
  // Without this reporting the dry run has no touched rows to compare, so the test stops here.
  ASSERT_TRUE(TouchedRows::available()) << "the system's SQLite reports changes before they happen";
  // This state gives each case something to act on: a second history row, two settings, an advice
  // action that a trade refers to, and a rate. After the lunch, cash holds 8750.
  TransactionRepository(db).add(ledger, lunch());
  const int64_t spare = testing::insertAccount(db, ledger, {"备用", AccountKind::cash, 0});
  db.setAccountBalance(spare, 300);
  SettingsRepository(db).set("privacy_mode", "on");
  SettingsRepository(db).set("auto_backup", "off");
  db.exec("INSERT INTO advice_sessions(ledger_id, provider_name, model, state) VALUES (1, 'p', 'm', 'done');"
          "INSERT INTO advice_actions(session_id, content) VALUES (1, '定投');"
          "INSERT INTO trades(ledger_id, trade_date, channel, market, symbol, name, side, quantity, price, "
          "amount_minor, advice_action_id) VALUES (1, 0, '券商', 'us', 'VT', '全球', 'buy', '1', '100', 10000, 1);"
          "INSERT INTO fx_rates(currency, cny_per_unit) VALUES ('USD', '7.1');");
  const std::string spareId = std::to_string(spare);
  // entries is checked against the whole-snapshot diff, so each case must really make the change
  // its name says, not just produce the same output on both sides.
  struct Case {
    const char* what;
    std::function<void(AppDatabase&)> change;
    size_t entries;
  };
  const Case cases[] = {
      {"an expense through the repository", [&](AppDatabase& on) { TransactionRepository(on).add(ledger, lunch(99)); }, 3},
      {"replace on the history's key",
       [&](AppDatabase& on) {
         // The key already exists from setAccountBalance, so REPLACE removes and re-inserts that
         // row; both methods list it as one changed row.
         on.run("INSERT OR REPLACE INTO balance_history(account_id, month, value_minor) VALUES (?, '2026-03', 1)", spare);
       },
       1},
      {"delete without where", [](AppDatabase& on) { on.exec("DELETE FROM app_settings"); }, 2},
      {"cascade to the history", [&](AppDatabase& on) { on.run("DELETE FROM accounts WHERE id = ?", spare); }, 2},
      {"set null in trades", [](AppDatabase& on) { on.exec("DELETE FROM advice_actions"); }, 2},
      {"the whole ledger", [&](AppDatabase& on) { on.run("DELETE FROM ledgers WHERE id = ?", ledger); }, 8},
      {"a new id", [&](AppDatabase& on) { on.run("DELETE FROM balance_history WHERE account_id = ?", spare);
                                         // With the history row deleted first, the key change
                                         // alone accounts for two of the three entries.
                                         on.run("UPDATE accounts SET id = 500 WHERE id = ?", spare); }, 3},
      {"deleted and made again",
       [](AppDatabase& on) {
         // Deleting the row and inserting it again under the same key is one entry, with the rate
         // going from 7.1 to 7.2.
         on.exec("DELETE FROM fx_rates; INSERT INTO fx_rates(currency, cny_per_unit) VALUES ('USD', '7.2')");
       },
       1},
      {"changed and changed back (only the history row and the update time stay changed)",
       [&](AppDatabase& on) {
         // setAccountBalance also writes the history row, while the plain UPDATE that follows does
         // not, so the history row stays at 1.
         on.setAccountBalance(cash, 1);
         on.run("UPDATE accounts SET balance_minor = 8750 WHERE id = ?", cash);
       },
       1},
      {"a savepoint rolled back on the way",
       [&](AppDatabase& on) {
         {
           // This inner transaction is never committed, so the rename and the expense inside it
           // are gone when it ends. Only the note set afterwards remains.
           db::Transaction inner(on);
           on.run("UPDATE accounts SET name = '丢弃' WHERE id = ?", cash);
           TransactionRepository(on).add(ledger, lunch(5));
         }
         on.run("UPDATE accounts SET note = '留下' WHERE id = ?", cash);
       },
       1},
  };
  for (const auto& c : cases) {
    Json whole;
    {
      db::Transaction tx(db);
      const RowSnapshot before = snapshotRows(db);
      c.change(db);
      whole = diffRows(before, snapshotRows(db));
    }
    const ToolResult r = guard.run("t", [&](AppDatabase& on) -> WriteOutcome {
      c.change(on);
      return {"ok", 1};
    }, true);
    // The dumps must match exactly, including order and key text.
    EXPECT_EQ(structuredOf(r)["changes"].dump(), whole.dump()) << c.what;
    EXPECT_EQ(whole.size(), c.entries) << c.what << ": " << whole.dump();
  }
  EXPECT_EQ(count("ledgers"), 1);
  EXPECT_EQ(count("app_settings"), 2);
}

TEST_F(WriteGuardTest, AChangeOutsideTheTrackedTablesGivesNoChanges) {
  const ToolResult r = guard.run("rename",
                                 [](AppDatabase& on) -> WriteOutcome {
                                   // categories is not tracked, so this real change inside the dry
                                   // run lists nothing.
                                   on.run("UPDATE categories SET name = '早餐' WHERE name = '三餐'");
                                   return {"ok", 1};
                                 },
                                 true);
  EXPECT_EQ(structuredOf(r)["changes"], Json::array());
}

TEST_F(WriteGuardTest, ARealWriteIsRehearsedBackedUpCommittedAndRecorded) {
  int runs = 0;
  // false makes this a real write.
  const ToolResult r = guard.run("add_transaction", addLunch(&runs), false);
  // The body runs twice: once in a rehearsal and once in the real transaction.
  EXPECT_EQ(runs, 2);  // rehearsal, then the real transaction
  EXPECT_FALSE(r.contains("structuredContent"));
  // A real write's only text is its result, here the id.
  const int64_t id = std::stoll(textOf(r));
  EXPECT_EQ(count("transactions"), 1);
  EXPECT_EQ(testing::accountBalance(db, cash), 8750);

  // The backup name is the fixed clock's stamp.
  const Json backups = listBackups(dir.str());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0]["file"], "ledger-mcp-20260305-090703.sqlite");
  {
    // Taken before the change.
    db::Database copy((dir / "mcp_backups" / "ledger-mcp-20260305-090703.sqlite").string(), SQLITE_OPEN_READONLY);
    // The copy has no transaction and the old balance, so it was taken before the real run.
    EXPECT_EQ(copy.queryInt("SELECT count(*) FROM transactions"), 0);
    EXPECT_EQ(copy.queryInt("SELECT balance_minor FROM accounts WHERE id = ?", cash), 10000);
  }
  // The audit line is the local stamp, the tool name and the id, ending in a newline.
  EXPECT_EQ(readFile(dir / "mcp_audit.log"), "2026-03-05 09:07:03 add_transaction " + std::to_string(id) + "\n");
  // The marker's time is in whole seconds of the fixed clock.
  EXPECT_EQ(readFile(dir / "mcp_last_write.json"),
            R"({"time":)" + std::to_string(clock::nowMs() / 1000) + R"(,"op":"add_transaction","id":)" +
                std::to_string(id) + "}");
  EXPECT_FALSE(db.inTransaction());
}

// A body refused in the rehearsal stops the call before any backup, real run or record.
TEST_F(WriteGuardTest, ABodyThatFailsInRehearsalLeavesNoFile) {
  const auto folderBefore = namesIn(dir.path());
  int runs = 0;
  const WriteBody failing = [&](AppDatabase& on) -> WriteOutcome {
    ++runs;
    // The repository refuses amount 0, and that message reaches the caller as it is.
    TransactionRepository(on).add(ledger, lunch(0));  // "金额必须大于 0"
    return {"ok", 1};
  };
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { guard.run("add_transaction", failing, false); }, "none"),
            "金额必须大于 0");
  // One run only: the rehearsal's failure prevents the real run.
  EXPECT_EQ(runs, 1);
  // Half of a change that fails later is rolled back with the rest.
  const WriteBody halfway = [&](AppDatabase& on) -> WriteOutcome {
    TransactionRepository(on).add(ledger, lunch());
    throw StateError("不行");
  };
  // The insert made before the throw is rolled back in both modes.
  EXPECT_THROW(guard.run("add_transaction", halfway, false), StateError);
  EXPECT_THROW(guard.run("add_transaction", halfway, true), StateError);
  EXPECT_EQ(namesIn(dir.path()), folderBefore);
  EXPECT_EQ(count("transactions"), 0);
  EXPECT_EQ(testing::accountBalance(db, cash), 10000);
  EXPECT_FALSE(db.inTransaction());
}

// Here the rehearsal passes and the real run fails, so the backup taken between them is kept, but
// no audit line or marker is written.
TEST_F(WriteGuardTest, AFailureAfterTheRehearsalKeepsTheBackupAndWritesNothingElse) {
  int runs = 0;
  const WriteBody secondRunFails = [&](AppDatabase& on) -> WriteOutcome {
    TransactionRepository(on).add(ledger, lunch());
    // runs counts each run, so only the second run, the real one, throws.
    if (++runs == 2) throw StateError("第二次失败");
    return {"ok", 1};
  };
  EXPECT_THROW(guard.run("add_transaction", secondRunFails, false), StateError);
  EXPECT_EQ(listBackups(dir.str()).size(), 1u);
  EXPECT_FALSE(exists("mcp_audit.log"));
  EXPECT_FALSE(exists("mcp_last_write.json"));
  EXPECT_EQ(count("transactions"), 0);
}

TEST_F(WriteGuardTest, ARecordingFailureFailsNoWriteAndIsSaid) {
  // A log that cannot be written (a folder in its place, refused before it is opened, stops even root).
  fs::create_directory(dir / "mcp_audit.log");
  ::testing::internal::CaptureStderr();
  // The write commits even though the audit log cannot be written.
  const ToolResult r = guard.run("add_transaction", addLunch(), false);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // isError is absent, so the call counts as a success.
  EXPECT_FALSE(r.contains("isError"));
  EXPECT_EQ(count("transactions"), 1);
  // The failure is reported on standard error, with the log's path.
  EXPECT_EQ(err, "ledger mcp: 审计日志未能写入：不是普通文件（文件夹）：" + (dir / "mcp_audit.log").string() + "\n");
  // The write stands, so the open window is told of it all the same; the agent learns what is missing.
  ASSERT_TRUE(readMarker(dir.str()));
  EXPECT_EQ((*readMarker(dir.str()))["op"], "add_transaction");
  // The reply gets a second text item telling the agent the write took effect but the log did not.
  ASSERT_EQ(r["content"].size(), 2u);
  EXPECT_EQ(r["content"][1]["text"], "写入已生效，但审计日志未能写入：不是普通文件（文件夹）：" + (dir / "mcp_audit.log").string());

  // The marker alone failing: the audit line stands, the call still succeeds and says so.
  fs::remove(dir / "mcp_audit.log");
  fs::remove(dir / "mcp_last_write.json");
  // A folder at the marker's path makes the marker fail while the log, removed above, can be made
  // again.
  fs::create_directory(dir / "mcp_last_write.json");
  ::testing::internal::CaptureStderr();
  const ToolResult second = guard.run("add_transaction", addLunch(), false);
  EXPECT_FALSE(second.contains("isError"));
  const std::string secondErr = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(second["content"].size(), 2u);
  // The line on standard error is the reply's words on what failed, no type name.
  const std::string said = second["content"][1]["text"].get<std::string>();
  // The reply's item starts with "写入已生效，但"; removing that prefix gives the stderr line's text
  // after "ledger mcp: ".
  EXPECT_EQ(secondErr, "ledger mcp: " + said.substr(std::string("写入已生效，但").size()) + "\n");
  EXPECT_EQ(second["content"][1]["text"].get<std::string>().rfind("写入已生效，但未能通知打开的软件窗口：", 0), 0u);
  // One line, from this second write, since the folder was removed before it.
  EXPECT_EQ(readAudit(dir.str(), 50).size(), 1u);
  EXPECT_EQ(count("transactions"), 2);

  // Both written: the reply is the result alone.
  fs::remove(dir / "mcp_last_write.json");
  // Both records written, so the reply has only its result.
  EXPECT_EQ(guard.run("add_transaction", addLunch(), false)["content"].size(), 1u);
}

// The same stamp in both processes forces same-second backup names, which must still be distinct
// and must survive both processes pruning.
TEST(WriteGuardProcesses, TwoProcessesWritingInTheSameSecondBothSucceed) {
  testing::ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock now{DateTime::local(2026, 3, 5, 9, 7, 3)};  // both processes: one stamp
  testing::TempDir dir;
  const std::string path = (dir / "ledger.sqlite").string();
  // Created and migrated before the fork, so neither process migrates while the other writes.
  AppDatabase::open(path);  // created and migrated before either process starts
  // 12 writes per process make 24 backups in one second, more than the 20 kept.
  constexpr int kWrites = 12;  // each: 24 backups in one second, so both processes prune too
  // Each process opens its own connection after the fork and waits for the other to be ready.
  int go[2];
  // Each process blocks reading one byte of this pipe. The parent writes two bytes after the fork,
  // so both start writing at about the same time.
  ASSERT_EQ(::pipe(go), 0);
  auto writeMany = [&]() -> bool {
    char c;
    if (::read(go[0], &c, 1) != 1) return false;
    // Each side opens its own context after the fork, so the processes share no connection.
    McpContext ctx(path);
    WriteGuard guard(ctx);
    for (int i = 0; i < kWrites; ++i) {
      const ToolResult r = guard.run("update_fx_rate",
                                     [](AppDatabase& on) -> WriteOutcome {
                                       // Each process adds 1 to its own row, named after its pid,
                                       // so the sum across rows counts every committed write: 2 ×
                                       // 12 = 24.
                                       on.run("INSERT INTO fx_rates(currency, cny_per_unit) VALUES (?, '1') "
                                              "ON CONFLICT(currency) DO UPDATE SET cny_per_unit = cny_per_unit + 1",
                                              "P" + std::to_string(::getpid()));
                                       return {"ok", "P"};
                                     },
                                     false);
      if (r.contains("isError")) return false;
    }
    return true;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit ends the child without running the parent's exit handlers or test teardown; its status
  // carries the result.
  if (child == 0) ::_exit(writeMany() ? 0 : 1);
  ASSERT_EQ(::write(go[1], "gg", 2), 2);
  bool parentOk = false;
  // An exception in the parent is reported as a test failure, and the child is still waited for
  // below.
  try {
    parentOk = writeMany();
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(go[0]);
  ::close(go[1]);
  EXPECT_TRUE(parentOk);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  auto db = AppDatabase::open(path);
  EXPECT_EQ(db->queryInt("SELECT sum(CAST(cny_per_unit AS INTEGER)) FROM fx_rates"), 2 * kWrites);
  // One audit line per write, 24 in all, under a limit of 500.
  EXPECT_EQ(readAudit(dir.str(), 500).size(), static_cast<size_t>(2 * kWrites));
  // A backup the other process added while one pruned is left for the next write to prune: at
  // most one more than the kept number, and after one more write exactly the kept number.
  EXPECT_LE(listBackups(dir.str()).size(), 21u);
  {
    // One more write, with no other process running, prunes the backups to exactly 20.
    McpContext ctx(path);
    WriteGuard guard(ctx);
    EXPECT_FALSE(guard.run("update_fx_rate", [](AppDatabase&) -> WriteOutcome { return {"ok", "P"}; }, false)
                     .contains("isError"));
  }
  const Json backups = listBackups(dir.str());
  ASSERT_EQ(backups.size(), 20u);
  // The list runs newest first. Of the 25 backups made in that second, the 20 kept run from suffix
  // -25 down to -6.
  EXPECT_EQ(backups[0]["file"], "ledger-mcp-20260305-090703-25.sqlite");
  EXPECT_EQ(backups[19]["file"], "ledger-mcp-20260305-090703-6.sqlite");
  EXPECT_EQ(readMarker(dir.str())->at("op"), "update_fx_rate");
  // Nothing half-made is left behind: no temporary marker or backup files.
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  // Only names that pass isBackupName are in the backup folder.
  for (const auto& e : fs::directory_iterator(dir / "mcp_backups"))
    EXPECT_TRUE(isBackupName(e.path().filename().string())) << e.path();
}

// ---- the write tool's entry ---------------------------------------------------------------------

TEST_F(WriteGuardTest, AWriteToolIsItsArgumentsItsBodyAndItsResult) {
  // prepared counts how often arguments were read; bodies counts how often the returned body ran.
  int prepared = 0;
  int bodies = 0;
  // writeTool adds a dry_run property after the declared ones and marks the tool destructive, as
  // the schema checked below shows.
  const ToolEntry entry = writeTool(
      guard, ToolDef{"set_note", "写备注", propsOf({{"id", "integer", {}, {}}}), {"id"}, nullptr},
      [&](const Args& args) -> WriteBody {
        ++prepared;
        const int64_t id = args.reqInt("id");
        // id is captured by value, so the body does not depend on args after preparation.
        return [&, id](AppDatabase& on) -> WriteOutcome {
          ++bodies;
          on.run("UPDATE accounts SET note = '已核对' WHERE id = ?", id);
          return {"ok", id};
        };
      });
  EXPECT_EQ(entry.tool.toJson().dump(),
            R"({"name":"set_note","description":"写备注","inputSchema":{"type":"object","properties":{"id":)"
            R"({"type":"integer"},"dry_run":{"type":"boolean","description":"为 true 时只预演：返回将发生的行级变化，)"
            R"(不写入、不备份、不记审计"}},"required":["id"]},"annotations":{"destructiveHint":true}})");
  // mcp::guard turns a thrown refusal into a result, so the refusal's words are the result's text.
  auto call = [&](const Json& args) { return mcp::guard([&] { return entry.run(Args(args)); }); };

  // The arguments are read before dry_run, and a refused one stops the call before any body runs.
  EXPECT_EQ(textOf(call({{"id", "x"}, {"dry_run", "yes"}})), "id 必须是整数");
  // With a valid id, the dry_run value is checked next and refused when it is not a boolean.
  EXPECT_EQ(textOf(call({{"id", cash}, {"dry_run", "yes"}})), "dry_run 必须是布尔值");
  EXPECT_EQ(bodies, 0);
  // A dry run runs the body once; the note goes from null to 已核对.
  const ToolResult dry = call({{"id", cash}, {"dry_run", true}});
  EXPECT_EQ(structuredOf(dry)["changes"][0]["fields"].dump(), R"({"note":[null,"已核对"]})");
  EXPECT_EQ(textOf(call({{"id", cash}})), "ok");
  // 3 runs: one for the dry run, then a rehearsal and the real run for the write.
  EXPECT_EQ(bodies, 3);
  EXPECT_EQ(readAudit(dir.str(), 5)[0]["op"], "set_note");

  // A definition that places dry_run itself keeps its order.
  const ToolEntry placed = writeTool(
      guard, ToolDef{"t", "d", withProps(withProps(Json::object(), dryRunProp()), propsOf({{"clear_fields", "array", {}, {}}})), {}, nullptr},
      [](const Args&) -> WriteBody { return [](AppDatabase&) -> WriteOutcome { return {"ok", 1}; }; });
  // When the definition already places dry_run, writeTool keeps it where it is rather than adding
  // it again at the end.
  std::vector<std::string> props;
  for (auto it = placed.tool.properties.begin(); it != placed.tool.properties.end(); ++it) props.push_back(it.key());
  EXPECT_EQ(props, (std::vector<std::string>{"dry_run", "clear_fields"}));
}

// The server reads dry_run after a destructive tool succeeds; the text "yes" must not turn that
// success into a refusal.
TEST(ServerWrapper, ReadingDryRunAfterASuccessfulCallNeverRefuses) {
  McpContext ctx("/tmp/none/ledger.sqlite");
  int captures = 0;
  LedgerMcpServer server(ctx, [](McpContext&) {
    std::vector<ToolEntry> tools;
    // A tool that is not read-only, declares dry_run (as a text, so the declared check lets
    // "yes" through) and does not read it itself.
    tools.push_back({ToolDef{"stage", "stages", propsOf({{"dry_run", "string", {}, {}}}), {}, destructive()},
                     [](const Args&) { return ok("done"); }});
    return tools;
  });
  server.setAfterWrite([&](McpContext&) { ++captures; });
  // The session is initialized before the tool call.
  server.handleLine(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})");
  const Json reply = Json::parse(*server.handleLine(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"stage","arguments":{"dry_run":"yes"}}})"));
  // The tool's own result reaches the client unchanged.
  EXPECT_EQ(reply["result"].dump(), R"({"content":[{"text":"done","type":"text"}]})");
  // The after-write hook runs once for the successful destructive call, even with a dry_run value
  // that is not a boolean.
  EXPECT_EQ(captures, 1);
}

}  // namespace
}  // namespace vellumar::mcp
