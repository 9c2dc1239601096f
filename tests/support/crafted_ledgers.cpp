#include "support/crafted_ledgers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/db/sqlite.h"
#include "support/ledger_fixture.h"

namespace vellumar::testing {

const char* const kOrdinaryVersion8 =
    "DROP TABLE investment_memos; DROP TABLE asset_daily; PRAGMA user_version = 8;";

const std::vector<CraftedLedger>& craftedLedgers() {
  static const std::vector<CraftedLedger> cases = {
      {"cascade from a memo",
       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, '\"recurring_rule_id\" INTEGER NULL', "
       "'\"recurring_rule_id\" INTEGER NULL REFERENCES investment_memos (id) ON DELETE CASCADE') "
       "WHERE name = 'transactions';",
       "表 transactions 的列 recurring_rule_id 定义不同"},
      {"trigger typed TRIGGER",
       "CREATE TRIGGER zap AFTER INSERT ON transactions BEGIN DELETE FROM accounts; END;"
       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET type = 'TRIGGER' WHERE name = 'zap';",
       "多了触发器 zap"},
      {"unique index", "CREATE UNIQUE INDEX one_name ON accounts (name);", "多了索引 one_name"},
      {"changed check",
       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'CHECK (\"hidden\" IN (0, 1))', "
       "'CHECK (\"hidden\" IN (0, 1, 2))') WHERE name = 'accounts';",
       "表 accounts 的列 hidden 定义不同"},
      {"view typed View",
       "CREATE VIEW everything AS SELECT * FROM accounts;"
       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET type = 'View' WHERE name = 'everything';",
       "多了视图 everything"},
      {"earlier version with a cascade",
       std::string(kOrdinaryVersion8) +
           "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, "
           "'\"account_id\" INTEGER NULL REFERENCES accounts (id)', "
           "'\"account_id\" INTEGER NULL REFERENCES accounts (id) ON DELETE CASCADE') WHERE name = 'transactions';",
       "表 transactions 的列 account_id 定义不同"},
  };
  return cases;
}

void editByHand(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  const std::string text = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << text;
}

std::string wholeContent(const std::string& path) {
  std::string out;
  {
    db::Database db(path, SQLITE_OPEN_READONLY);
    auto st = db.prepare("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid");
    while (st.step()) out += st.columnText(0) + "|" + st.columnText(1) + "|" + st.columnText(2) + "|" + st.columnText(3) + "\n";
  }
  return out + databaseContent(path);
}

}  // namespace vellumar::testing
