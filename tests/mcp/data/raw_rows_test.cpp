#include "mcp/data/raw_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/sqlite.h"

namespace vellumar::mcp {
namespace {

// A table whose values need every kind of writing: escapes, non-ASCII text, broken UTF-8, blobs,
// reals JSON cannot hold, NULL, and stored JSON in its good and damaged forms.
class RowsOfEveryKind : public ::testing::Test {
 protected:
  void SetUp() override {
    db.exec(
        "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, amount INTEGER, rate REAL, raw BLOB, accounts_json);"
        "INSERT INTO t VALUES (1, '现金 \"引号\" \\ 反斜杠', -9223372036854775808, 1.5, x'666f6f62', "
        "  '[{\"id\":1,\"name\":\"卡\"}]');"
        "INSERT INTO t VALUES (2, 'tab\tnew\nline' || char(1), 9223372036854775807, 9e999, NULL, "
        "  '[{\"id\": 1e400');"
        "INSERT INTO t VALUES (3, CAST(x'62726f6b656e20ff' AS TEXT), 0, -9e999, x'', "
        "  char(65279) || ' { \"pretty\" : [ 1 ,\n 2 ] } ');"
        "INSERT INTO t VALUES (4, '', NULL, 0.1, NULL, 42);"
        "INSERT INTO t VALUES (5, 'plain', 7, NULL, NULL, NULL);");
  }

  db::Database db{":memory:"};
};

TEST_F(RowsOfEveryKind, WrittenRowsAreWhatTheRowsAsValuesGive) {
  const std::string sql = "SELECT id, name, amount, rate, raw, accounts_json FROM t ORDER BY id";
  for (const bool reversed : {false, true}) {
    Json rows = rawRows(db, sql);
    if (reversed) std::reverse(rows.begin(), rows.end());
    EXPECT_EQ(dumpCompact(okRows(db, sql, {}, reversed)), dumpCompact(ok(rows))) << reversed;
  }
  // Parameters bind in order; no row gives an empty list.
  EXPECT_EQ(dumpCompact(okRows(db, "SELECT id FROM t WHERE id > ? AND name = ?", {int64_t{1}, std::string("plain")})),
            dumpCompact(ok(Json::parse(R"([{"id":5}])"))));
  EXPECT_EQ(dumpCompact(okRows(db, "SELECT id FROM t WHERE id < 0")), dumpCompact(ok(Json::array())));
  // A name used twice: the later column's value in the earlier one's place, as the values give.
  const std::string twice = "SELECT id AS x, name AS x FROM t ORDER BY id";
  EXPECT_EQ(dumpCompact(okRows(db, twice)), dumpCompact(ok(rawRows(db, twice))));
}

// A ledger made by hand may store its text as UTF-16: the reply holds the same text as from a
// file that stores UTF-8.
TEST_F(RowsOfEveryKind, TextStoredAsUtf16GoesOutAsTheSameText) {
  db::Database wide{":memory:"};
  wide.exec("PRAGMA encoding = 'UTF-16le'");
  wide.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, amount INTEGER)");
  auto copy = wide.prepare("INSERT INTO t VALUES (?, ?, ?)");
  auto rows = db.prepare("SELECT id, name, amount FROM t WHERE id NOT IN (3, 4) ORDER BY id");
  while (rows.step()) {
    copy.reset().bind(1, rows.columnInt64(0)).bind(2, rows.columnText(1)).bind(3, rows.columnInt64(2)).run();
  }
  ASSERT_EQ(*wide.queryText("PRAGMA encoding"), "UTF-16le");
  const std::string sql = "SELECT id, name, amount FROM t ORDER BY id";
  EXPECT_EQ(dumpCompact(okRows(wide, sql)), dumpCompact(okRows(db, "SELECT id, name, amount FROM t WHERE id NOT IN (3, 4) ORDER BY id")));
}

// A column of stored JSON goes out as JSON after the row's other columns: valid text as it is
// stored (a byte-order mark aside), damaged text, numbers no double holds and non-text as null.
TEST_F(RowsOfEveryKind, StoredJsonGoesOutAsJsonOrNull) {
  const JsonColumn accounts{"accounts_json", "accounts"};
  const ToolResult r = okRows(db, "SELECT id, accounts_json, name FROM t ORDER BY id", {}, false, accounts);
  const Json wire = Json::parse(dumpCompact(r));
  const Json rows = Json::parse(wire["content"][0]["text"].get<std::string>());
  ASSERT_EQ(rows.size(), 5u);
  std::vector<std::string> keys;
  for (auto it = rows[0].begin(); it != rows[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "accounts"}));
  EXPECT_EQ(rows[0]["accounts"], Json::parse(R"([{"id":1,"name":"卡"}])"));
  EXPECT_TRUE(rows[1]["accounts"].is_null());
  EXPECT_EQ(rows[2]["accounts"], Json::parse(R"({"pretty":[1,2]})"));
  EXPECT_TRUE(rows[3]["accounts"].is_null());
  EXPECT_TRUE(rows[4]["accounts"].is_null());
  EXPECT_FALSE(wire.contains("structuredContent"));
}

// Rows picked after all were read go out in the order asked for.
TEST_F(RowsOfEveryKind, PickedRowsGoOutInTheOrderAsked) {
  auto st = db.prepare("SELECT id, name FROM t ORDER BY id");
  RowsText rows(st.handle());
  ASSERT_FALSE(rows.repeatsNames());
  while (st.step()) rows.add();
  ASSERT_EQ(rows.size(), 5u);
  const Json all = rawRows(db, "SELECT id, name FROM t ORDER BY id");
  EXPECT_EQ(dumpCompact(rows.result(std::vector<std::size_t>{4, 0, 2})),
            dumpCompact(ok(Json::array({all[4], all[0], all[2]}))));
  EXPECT_EQ(dumpCompact(rows.result(std::vector<std::size_t>{})), dumpCompact(ok(Json::array())));
}

}  // namespace
}  // namespace vellumar::mcp
