#include "core/db/sqlite.h"
#include "mcp/data/read_only_sql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/errors.h"
#include "mcp/server/json_text.h"
#include "mcp/server/tool_results.h"
#include "support/ledger_fixture.h"
#include "support/process.h"
#include "support/test_env.h"

namespace vellumar::mcp {
namespace {

using Json = nlohmann::ordered_json;
using vellumar::testing::readFile;

void exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_close(db);
}

class ReadOnlySql : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (dir / "ledger.sqlite").string();
    exec(path,
         "CREATE TABLE accounts(id INTEGER PRIMARY KEY, name TEXT, balance_minor INTEGER, rate REAL, raw BLOB);"
         "CREATE TABLE account_groups(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT);"
         "CREATE INDEX ix ON accounts(name);"
         "INSERT INTO accounts(name, balance_minor, rate, raw) VALUES ('现金', 1250, 1.5, x'666f6f62');"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
         "INSERT INTO account_groups(name) SELECT 'g' || i FROM n;");
  }

  std::string failure(const std::string& sql, const std::vector<Json>& params = {},
                      const ReadOnlySqlOptions& options = {}) {
    try {
      queryReadOnly(path, sql, params, options);
    } catch (const db::SqliteError& e) {
      return std::string("sqlite: ") + e.what();
    } catch (const ArgumentError& e) {
      return std::string("argument: ") + e.what();
    }
    return "(ran)";
  }

  testing::TempDir dir;
  std::string path;
};

TEST_F(ReadOnlySql, GivesRowsAsOrderedObjects) {
  const Json rows = queryReadOnly(path, "SELECT id, name, balance_minor, rate, raw, NULL AS none FROM accounts", {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["name"], "现金");
  EXPECT_EQ(rows[0]["balance_minor"], 1250);
  EXPECT_EQ(rows[0]["rate"], 1.5);
  EXPECT_TRUE(rows[0]["raw"].is_binary());
  EXPECT_TRUE(rows[0]["none"].is_null());
  std::vector<std::string> keys;
  for (auto it = rows[0].begin(); it != rows[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "balance_minor", "rate", "raw", "none"}));

  const Json dup = queryReadOnly(path, "SELECT 1 AS a, 2 AS b, 3 AS a", {});
  EXPECT_EQ(dup[0].dump(), R"({"a":3,"b":2})");
}

TEST_F(ReadOnlySql, StopsAfterFiveHundredRows) {
  EXPECT_EQ(queryReadOnly(path, "SELECT * FROM account_groups ORDER BY id", {}).size(), 500u);
  const Json rows = queryReadOnly(path, "SELECT * FROM account_groups ORDER BY id", {});
  EXPECT_EQ(rows.back()["id"], 500);
}

TEST_F(ReadOnlySql, BindsParametersByKind) {
  const std::vector<Json> params = {nullptr, true, 7, 2.5, "文字", Json::array({1, 2, 255})};
  const Json rows = queryReadOnly(path, "SELECT ? AS n, ? AS b, ? AS i, ? AS r, ? AS t, hex(?) AS x", params);
  EXPECT_EQ(rows[0].dump(), R"({"n":null,"b":1,"i":7,"r":2.5,"t":"文字","x":"0102FF"})");
  EXPECT_EQ(queryReadOnly(path, "SELECT typeof(?) AS t", {Json::array()})[0]["t"], "blob");
  EXPECT_EQ(queryReadOnly(path, "SELECT name FROM accounts WHERE id = ?", {1})[0]["name"], "现金");

  EXPECT_EQ(failure("SELECT ?, ?", {1}), "argument: Expected 2 parameters, got 1");
  EXPECT_EQ(failure("SELECT 1", {1}), "argument: Expected 0 parameters, got 1");
  EXPECT_EQ(failure("SELECT ?", {Json::object()}),
            "argument: Allowed parameters must either be null or bool, int, num, String or List<int>.");
  EXPECT_EQ(failure("SELECT ?", {Json::array({"a"})}),
            "argument: Allowed parameters must either be null or bool, int, num, String or List<int>.");
}

TEST_F(ReadOnlySql, RunsOnlyTheFirstStatement) {
  EXPECT_EQ(queryReadOnly(path, "SELECT count(*) AS n FROM accounts; DELETE FROM accounts", {})[0]["n"], 1);
  EXPECT_EQ(queryReadOnly(path, "SELECT count(*) AS n FROM accounts", {})[0]["n"], 1);
  EXPECT_EQ(failure(""), "argument: Must contain an SQL statement.");
  EXPECT_EQ(failure("  -- only a comment"), "argument: Must contain an SQL statement.");
  EXPECT_EQ(failure(" ; ;\n"), "argument: Must contain an SQL statement.");
  EXPECT_EQ(queryReadOnly(path, "; -- first\n; SELECT 2 AS n; SELECT 3 AS n", {})[0]["n"], 2);
  EXPECT_EQ(failure("SELEKT 1").rfind("sqlite: near \"SELEKT\"", 0), 0u);
  EXPECT_EQ(failure("SELECT * FROM missing_table"), "sqlite: no such table: missing_table");
}

TEST_F(ReadOnlySql, ChangesNothingAndReachesNothingBeyondTheLedger) {
  const std::string before = readFile(path);
  const std::string copy = (dir / "copy.sqlite").string();
  const std::string other = (dir / "other.sqlite").string();
  const std::string readOnlyText = "sqlite: attempt to write a readonly database";
  const std::pair<std::string, std::string> cases[] = {
      {"DELETE FROM accounts", readOnlyText},
      {"UPDATE accounts SET balance_minor = 0", readOnlyText},
      {"INSERT INTO accounts(name) VALUES ('x')", readOnlyText},
      {"DROP TABLE accounts", readOnlyText},
      {"PRAGMA user_version=1",
       "argument: 不允许的 PRAGMA：user_version（带参数）；只能用只读的信息类 PRAGMA，如 table_info、table_xinfo、"
       "index_list、index_info、foreign_key_list、user_version"},
      {"VACUUM INTO '" + copy + "'", readOnlyText},
      {"VACUUM", readOnlyText},
      {"CREATE TEMP TABLE t(x)", readOnlyText},
      {"ATTACH '" + other + "' AS o", "sqlite: not authorized"},
      {"SELECT load_extension('libm.so')", "sqlite: not authorized"},
  };
  for (const auto& [sql, expected] : cases) {
    const std::string got = failure(sql);
    if (sql.rfind("SELECT load_extension", 0) == 0) {
      EXPECT_NE(got, "(ran)") << sql;  // extensions stay off, whatever SQLite's wording
    } else {
      EXPECT_EQ(got, expected) << sql;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(queryReadOnly(path, "PRAGMA user_version", {})[0]["user_version"], 0);
}

// A transaction statement changes nothing by itself (SQLite calls it read-only), but one left open
// on the kept connection would freeze every later read of the session on one snapshot: every
// statement that is not one read is refused, in words.
TEST_F(ReadOnlySql, RefusesTransactionStatements) {
  ReadOnlyLedger ledger(path);
  for (const char* sql : {"BEGIN", "BEGIN IMMEDIATE", "SAVEPOINT a", "BEGIN; SELECT 1; COMMIT", "COMMIT", "END",
                          "ROLLBACK", "ROLLBACK TO a", "RELEASE a"}) {
    EXPECT_EQ(testing::thrownText<ArgumentError>([&] { ledger.query(sql, {}); }, "(ran)"),
              "query 只运行一条读取语句：不允许事务语句（BEGIN、COMMIT、ROLLBACK、SAVEPOINT、RELEASE）；"
              "每次 query 本身就在一次读取中完成")
        << sql;
  }
  exec(path, "INSERT INTO accounts(name) VALUES ('新账户')");
  EXPECT_EQ(ledger.query("SELECT count(*) AS n FROM accounts", {})[0]["n"], 2);
}

// A result is held to its cap by the bytes the reply writes for it: its JSON text escaped again as
// the text of the reply's item. textItemSize gives exactly that size, for rows of every kind of
// value and of text JSON escapes, and the cap refuses one byte past it and passes it.
TEST_F(ReadOnlySql, CountsAResultAsTheReplyWritesIt) {
  const std::string sql =
      "SELECT char(31) || '\"' || '\\' || char(10) || char(9) || 'é中' AS \"k\"\"ey\", x'00ff' AS b, 1.5 AS r, "
      "-3 AS i, NULL AS n, CAST(x'61ff62' AS TEXT) AS bad, 1e999 AS inf, 'plain' AS p FROM account_groups LIMIT 3";
  const Json rows = queryReadOnly(path, sql, {});
  ASSERT_EQ(rows.size(), 3u);
  const std::string item = dumpCompact(ok(rows)["content"][0]["text"]);
  EXPECT_EQ(textItemSize(rows), item.size() - 2);  // the quotes around the text item
  ReadOnlySqlOptions options;
  options.maxResultBytes = textItemSize(rows);
  EXPECT_EQ(queryReadOnly(path, sql, {}, options), rows);
  options.maxResultBytes -= 1;
  EXPECT_EQ(failure(sql, {}, options).rfind("argument: 查询结果超过", 0), 0u);
  for (const Json& value : {Json(nullptr), Json(true), Json(false), Json(-12), Json(18446744073709551615u), Json(0.1),
                            Json(-1e300), Json::array(), Json::object(), Json{{"a", "\"q\""}}})
    EXPECT_EQ(textItemSize(value), dumpCompact(ok(Json::array({value}))["content"][0]["text"]).size() - 2 - 2)
        << value.dump();
}

TEST_F(ReadOnlySql, StopsARunawayStatementAfterItsTimeLimit) {
  ReadOnlySqlOptions options;
  options.timeLimitMs = 200;
  const std::string got =
      failure("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c", {}, options);
  EXPECT_EQ(got, "sqlite: 查询运行超过 200 毫秒的时间上限，已中止；请缩小范围或简化语句");
  // A normal statement under the same limit still runs.
  EXPECT_EQ(queryReadOnly(path, "SELECT 1 AS one", {}, options)[0]["one"], 1);
}

TEST_F(ReadOnlySql, FailsOnAMissingFileWithoutCreatingIt) {
  const std::string missing = (dir / "none.sqlite").string();
  EXPECT_THROW(queryReadOnly(missing, "SELECT 1", {}), db::SqliteError);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(ReadOnlySql, SchemaTextListsTablesByName) {
  const std::string text = schemaText(path);
  const std::string head =
      "数据约定：金额单位一律是分（*_minor 列，整数）；时间一律是 unix 秒；布尔列存 0/1；枚举列存名字文本。"
      "transactions.amount_minor 恒为正数，方向看 type 列（expense 支出 / income 收入 / transfer 转账，转账有 "
      "to_account_id 与 to_amount_minor）；accounts.kind = 'liability' 是负债账户，balance_minor 为正数表示欠款。\n\n";
  ASSERT_EQ(text.rfind(head, 0), 0u) << text;
  const std::string rest = text.substr(head.size());
  EXPECT_EQ(rest,
            "CREATE TABLE account_groups(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT)\n\n"
            "CREATE TABLE accounts(id INTEGER PRIMARY KEY, name TEXT, balance_minor INTEGER, rate REAL, raw BLOB)");
  EXPECT_EQ(text.find("sqlite_sequence"), std::string::npos);
  EXPECT_EQ(text.find("CREATE INDEX"), std::string::npos);
}

// The server's kept connection: open before the first call, it sees what others commit later, and
// a refusal or an interrupted statement of one call leaves nothing behind for the next.
TEST_F(ReadOnlySql, AKeptConnectionServesCallAfterCall) {
  ReadOnlyLedger ledger(path);
  ASSERT_TRUE(ledger.open());
  EXPECT_TRUE(ledger.isOpen());
  EXPECT_EQ(ledger.query("SELECT count(*) AS n FROM accounts", {})[0]["n"], 1);
  exec(path, "INSERT INTO accounts(name) VALUES ('新卡')");
  EXPECT_EQ(ledger.query("SELECT count(*) AS n FROM accounts", {})[0]["n"], 2);

  EXPECT_THROW(ledger.query("PRAGMA user_version=3", {}), ArgumentError);
  // The next call's refusal is its own: the "not authorized" of ATTACH, not the pragma's text.
  try {
    ledger.query("ATTACH '" + (dir / "x.sqlite").string() + "' AS x", {});
    ADD_FAILURE() << "ATTACH ran";
  } catch (const db::SqliteError& e) {
    EXPECT_STREQ(e.what(), "not authorized");
  }
  ReadOnlySqlOptions quick;
  quick.timeLimitMs = 100;
  EXPECT_THROW(ledger.query("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c",
                            {}, quick),
               db::SqliteError);
  // The limit was this call's: the default one lets a long statement finish.
  EXPECT_EQ(ledger.query("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300000) "
                         "SELECT count(*) AS n FROM c",
                         {})[0]["n"],
            300000);
  EXPECT_EQ(ledger.schema(), schemaText(path));
}

// The schema text is kept between calls, and made again when another connection changes the
// schema or another file takes the ledger's path.
TEST_F(ReadOnlySql, AKeptSchemaFollowsChangesOfTheSchema) {
  ReadOnlyLedger ledger(path);
  const std::string first = ledger.schema();
  EXPECT_EQ(first, schemaText(path));
  exec(path, "INSERT INTO accounts(name) VALUES ('新卡')");  // rows only: the kept text serves
  EXPECT_EQ(ledger.schema(), first);

  exec(path, "CREATE TABLE budgets(id INTEGER PRIMARY KEY, amount_minor INTEGER)");
  EXPECT_NE(ledger.schema().find("CREATE TABLE budgets"), std::string::npos);
  exec(path, "ALTER TABLE budgets ADD COLUMN note TEXT");
  EXPECT_NE(ledger.schema().find("amount_minor INTEGER, note TEXT)"), std::string::npos);
  EXPECT_EQ(ledger.schema(), schemaText(path));

  const std::string other = (dir / "other.sqlite").string();
  exec(other, "CREATE TABLE only_here(x)");
  std::filesystem::rename(other, path);
  EXPECT_EQ(ledger.schema().substr(ledger.schema().size() - std::string("CREATE TABLE only_here(x)").size()),
            "CREATE TABLE only_here(x)");
}

// Another program puts a different file in the ledger's place (a restore renamed over it): the
// next call reads the new file. A file that is gone fails the call; one made again is read.
TEST_F(ReadOnlySql, AKeptConnectionFollowsTheFileAtItsPath) {
  ReadOnlyLedger ledger(path);
  ASSERT_TRUE(ledger.open());
  ASSERT_EQ(ledger.query("SELECT count(*) AS n FROM accounts", {})[0]["n"], 1);

  const std::string other = (dir / "other.sqlite").string();
  exec(other, "CREATE TABLE accounts(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO accounts(name) VALUES ('a'), ('b')");
  std::filesystem::rename(other, path);
  EXPECT_EQ(ledger.query("SELECT count(*) AS n FROM accounts", {})[0]["n"], 2);

  std::filesystem::remove(path);
  EXPECT_THROW(ledger.query("SELECT count(*) AS n FROM accounts", {}), db::SqliteError);
  EXPECT_FALSE(std::filesystem::exists(path)) << "a read-only connection never makes the file";
  exec(path, "CREATE TABLE accounts(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO accounts(name) VALUES ('c')");
  EXPECT_EQ(ledger.query("SELECT name FROM accounts", {})[0]["name"], "c");
}

TEST_F(ReadOnlySql, OpeningAMissingFileWaitsForTheFirstCall) {
  const std::string later = (dir / "later.sqlite").string();
  ReadOnlyLedger ledger(later);
  EXPECT_FALSE(ledger.open());
  EXPECT_FALSE(ledger.isOpen());
  EXPECT_FALSE(std::filesystem::exists(later));
  exec(later, "CREATE TABLE t(x); INSERT INTO t VALUES (7)");
  EXPECT_EQ(ledger.query("SELECT x FROM t", {})[0]["x"], 7);
}

// Another process opens and closes the ledger over and over, each time as its last connection
// (which locks the file while it folds the log in): the agent's reads wait for that lock as the
// ledger's own connections do, instead of failing with "database is locked".
TEST_F(ReadOnlySql, WaitsOutAnotherProcessClosingTheLedger) {
  exec(path, "PRAGMA journal_mode=WAL");
  auto run = [&](int busyTimeoutMs) {
    vellumar::testing::ChildLoop other([&] {
      vellumar::testing::visitLedger(path, "PRAGMA busy_timeout=5000; PRAGMA journal_mode=WAL; "
                                           "UPDATE accounts SET balance_minor = balance_minor + 1 WHERE id = 1");
    });
    ReadOnlySqlOptions options;
    options.busyTimeoutMs = busyTimeoutMs;
    int failed = 0;
    for (int i = 0; i < 400; ++i) {
      try {
        queryReadOnly(path, "SELECT count(*) AS n FROM account_groups", {}, options);
      } catch (const db::SqliteError&) {
        ++failed;
      }
    }
    other.stop();
    return failed;
  };
  EXPECT_EQ(run(ReadOnlySqlOptions{}.busyTimeoutMs), 0);
  // Without the wait, the same load makes reads fail (shows that the load above locks at all).
  EXPECT_GT(run(0), 0);
}

}  // namespace
}  // namespace vellumar::mcp
