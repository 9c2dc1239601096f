#include "core/db/app_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "core/db/schema_check.h"
#include "core/db/schema_shape.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using testing::TempDir;

TEST(AppDatabaseOpen, NewFileGetsAllTablesAndTheDefaultLedger) {
  TempDir dir;
  const std::string path = (dir / "ledger.sqlite").string();
  auto db = AppDatabase::open(path);

  std::vector<std::string> names;
  auto st = db->prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid");
  while (st.step()) names.push_back(st.columnText(0));
  EXPECT_EQ(names, AppDatabase::allTableNames());
  EXPECT_EQ(names.size(), 21u);
  EXPECT_EQ(db->queryInt("PRAGMA user_version"), 10);
  EXPECT_EQ(db->queryText("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(db->queryInt("PRAGMA foreign_keys"), 1);

  const auto ledgers = db::select<Ledger>(*db);
  ASSERT_EQ(ledgers.size(), 1u);
  EXPECT_EQ(ledgers[0].id, 1);
  EXPECT_EQ(ledgers[0].name, "日常");
  EXPECT_EQ(ledgers[0].baseCurrency, "CNY");
  EXPECT_TRUE(ledgers[0].isDefault);
  EXPECT_EQ(db::count<LedgerCategory>(*db, "WHERE ledger_id = ?", 1), 45);
}

// A file we made stores our statements word for word, so every later opening knows the schema is
// ours without reading a statement; one that spells a table otherwise is compared, and still ours.
TEST(AppDatabaseOpen, AFileWeMadeStoresOurStatementsWordForWord) {
  std::vector<std::string> ours;
  for (const auto* t : AppDatabase::allTables()) ours.push_back(t->createSql());
  TempDir dir;
  const std::string path = (dir / "ledger.sqlite").string();
  EXPECT_TRUE(db::storesExactly(AppDatabase::open(path)->handle(), ours));
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw,
                         "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'CREATE TABLE', "
                         "'create  table') WHERE name = 'investment_memos'; PRAGMA writable_schema = OFF;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  auto respelt = AppDatabase::open(path);
  EXPECT_FALSE(db::storesExactly(respelt->handle(), ours));
  EXPECT_EQ(schemaDifference(respelt->handle()), std::nullopt);
  EXPECT_EQ(respelt->writeRefusal(), std::nullopt);
}

// The names and the reach of deletes that every opening takes are written out apart from the
// descriptions: they must say what the descriptions say (a new table or reference changes both).
TEST(AppDatabaseOpen, NamesAndDeleteReachMatchTheDescriptions) {
  std::vector<std::string> names;
  std::map<std::string, std::vector<std::string>> reach;
  for (const auto* t : AppDatabase::allTables()) {
    names.push_back(t->name);
    for (std::size_t i = 0; i < t->columnCount(); ++i) {
      const auto& c = t->columnInfo(i);
      if (!c.refTable.empty() && c.onDelete != db::OnDelete::None) reach[c.refTable].push_back(t->name);
    }
  }
  EXPECT_EQ(AppDatabase::allTableNames(), names);
  EXPECT_EQ(AppDatabase::deleteReach(), reach);
}

TEST(AppDatabaseOpen, FailingBusyTimeoutSkipsTheLogModeAndStillWorks) {
  TempDir dir;
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "raw.sqlite").string().c_str(), &raw), SQLITE_OK);
  // Refuse the first pragma of the set-up.
  sqlite3_set_authorizer(
      raw,
      [](void*, int action, const char* a, const char*, const char*, const char*) {
        return action == SQLITE_PRAGMA && a && std::string(a) == "busy_timeout" ? SQLITE_DENY : SQLITE_OK;
      },
      nullptr);
  AppDatabase::setupSqlite(raw);
  sqlite3_set_authorizer(raw, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))), "delete");
  sqlite3_finalize(st);
  EXPECT_EQ(sqlite3_exec(raw, "CREATE TABLE t (x)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);

  // The normal set-up switches the log mode on.
  ASSERT_EQ(sqlite3_open((dir / "raw2.sqlite").string().c_str(), &raw), SQLITE_OK);
  AppDatabase::setupSqlite(raw);
  ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))), "wal");
  sqlite3_finalize(st);
  sqlite3_close(raw);
}

}  // namespace
}  // namespace vellumar
