#pragma once
// A real ledger file in a temporary folder and the small look-ups tests make on it.
//
// Free functions work on any ledger database (also an AppState's); LedgerTest is a gtest fixture
// base that opens a fresh file in SetUp. Declare the time zone and fixed clock in the derived
// fixture: its members are built before SetUp opens the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/app_database.h"
#include "core/db/table.h"
#include "features/account/domain/account_draft.h"
#include "features/trade/data/trade_repository.h"
#include "support/test_env.h"

namespace vellumar::testing {

// The lowest ledger id: the default ledger of a new file.
int64_t firstLedgerId(db::Database& db);
// The id of the category of this name in the ledger (the lowest when several share it).
int64_t categoryIdByName(db::Database& db, int64_t ledgerId, const std::string& name);
// An account's stored balance in hundredths.
int64_t accountBalance(db::Database& db, int64_t accountId);
// The number of rows in a table.
int64_t rowCount(db::Database& db, std::string_view table);
// What a database file holds, as SQLite reads it (its -wal included): the user version, then every
// table's schema and rows in rowid order, as text. Two files with the same content give the same
// text whatever their pages look like (a copy and a VACUUM INTO of it, say).
std::string databaseContent(const std::string& path);
// Opens the file on a connection of its own, runs the statements and closes it again, as another
// program visiting the ledger does; failures are ignored.
void visitLedger(const std::string& path, const std::string& sql);

// The columns a test usually sets on a new account; everything else keeps its default.
struct NewAccount {
  std::string name;
  AccountKind kind = AccountKind::cash;
  int64_t balanceMinor = 0;
  std::string currency = "CNY";
  bool hidden = false;
};
// Inserts the account straight into the table (no balance history, past the door: a balance past
// the bound is what an older file may hold), returns its id.
int64_t insertAccount(db::Database& db, int64_t ledgerId, const NewAccount& account);

// Inserts the row straight into its table, past the door every writer goes through, as a file
// from elsewhere (or an earlier build) may hold it: for the tests of readers given rows no writer
// makes. Returns the new row id.
template <class Row>
int64_t insertAsFound(db::Database& db, const db::Companion<Row>& c) {
  auto st = db.prepare(db::insertSql(db::tableOf<Row>(), c.values(), db::InsertMode::Plain));
  int i = 1;
  for (const auto& [idx, v] : c.values()) st.bind(i++, v);
  st.run();
  return db.lastInsertRowId();
}

// Stores a setting's value straight into the table, as a file from elsewhere (or an earlier
// build) may hold it: a value no writer stores, which the settings' readers must still take.
void storeSettingAsFound(db::Database& db, std::string_view key, std::string_view value);

// `count` lunches (三餐) paid from the account, from this month's start `hoursApart` hours apart, of
// 10.00, 10.01, … with the notes "午饭 0", "午饭 1", …: a list several windows long.
void addLunches(AppDatabase& db, int64_t ledgerId, int64_t accountId, int count, int hoursApart);

// What the account editor hands the repository, with the fields a test usually sets.
// A buy of 100 units of the fund 510300 at 3.5 (350.00) through "A 股券商", reason "定投".
TradeValues fundBuy(int64_t ledgerId, DateTime when);
AccountDraft accountDraft(const std::string& name, AccountKind kind = AccountKind::cash, int64_t balanceMinor = 0,
                          const std::string& currency = "CNY");

class LedgerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = AppDatabase::open(path());
    ledger = firstLedgerId(*db);
  }
  // Closed here so that the file goes before the derived fixture's clock and time zone.
  void TearDown() override { db.reset(); }

  std::string path() const { return (dir / "ledger.sqlite").string(); }

  int64_t account(const std::string& name, AccountKind kind, int64_t balance, const std::string& currency = "CNY",
                  std::optional<int64_t> inLedger = std::nullopt) {
    return insertAccount(*db, inLedger.value_or(ledger), {name, kind, balance, currency});
  }
  int64_t balance(int64_t accountId) { return accountBalance(*db, accountId); }
  int64_t count(std::string_view table) { return rowCount(*db, table); }
  int64_t categoryId(const std::string& name) { return categoryIdByName(*db, ledger, name); }

  TempDir dir;
  std::unique_ptr<AppDatabase> db;
  int64_t ledger = 0;
};

}  // namespace vellumar::testing
