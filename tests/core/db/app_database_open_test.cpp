#include "core/db/app_database.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vellumar
