/*
 * Implements the look-ups and inserts that tests make on a ledger database, either through the
 * program's own writers or straight into the tables. The look-ups turn a missing value into an
 * exception through required(), so a test fails loudly instead of reading an empty optional.
 * databaseContent and visitLedger open the file on a connection of their own, apart from any
 * connection the test holds.
 */
#include "support/ledger_fixture.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/transaction/data/transaction_repository.h"

namespace vellumar::testing {

namespace {
// For example, categoryIdByName with a name no category has gets no value and throws "test ledger
// has no category <name>".
int64_t required(std::optional<int64_t> v, const std::string& what) {
  if (!v) throw std::runtime_error("test ledger has no " + what);
  return *v;
}
}  // namespace

int64_t firstLedgerId(db::Database& db) {
  return required(db.queryInt("SELECT min(\"id\") FROM \"ledgers\""), "ledger");
}

int64_t categoryIdByName(db::Database& db, int64_t ledgerId, const std::string& name) {
  return required(db.queryInt("SELECT min(\"id\") FROM \"categories\" WHERE \"ledger_id\" = ? AND \"name\" = ?",
                              ledgerId, name),
                  "category " + name);
}

int64_t accountBalance(db::Database& db, int64_t accountId) {
  return required(db.queryInt("SELECT \"balance_minor\" FROM \"accounts\" WHERE \"id\" = ?", accountId),
                  "account " + std::to_string(accountId));
}

// A table name cannot be a bound parameter, so it is spliced into the text inside double quotes.
// count(*) always returns one row, so value() has a value to give.
int64_t rowCount(db::Database& db, std::string_view table) {
  return db.queryInt("SELECT count(*) FROM \"" + std::string(table) + "\"").value();
}

// OR REPLACE overwrites the row of an existing key instead of failing.
void storeSettingAsFound(db::Database& db, std::string_view key, std::string_view value) {
  db.run("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)", key, value);
}

int64_t insertAccount(db::Database& db, int64_t ledgerId, const NewAccount& account) {
  // Straight into the table: a balance past the bound is what an older file may hold.
  return insertAsFound(db, AccountsCompanion()
                            .set(&Account::ledgerId, ledgerId)
                            .set(&Account::kind, account.kind)
                            .set(&Account::name, account.name)
                            .set(&Account::currency, account.currency)
                            .set(&Account::balanceMinor, account.balanceMinor)
                            .set(&Account::hidden, account.hidden));
}

// amountMinor is set by hand, not derived from the quantity and price strings: 100 × 3.5 = 350.00,
// stored as 35000 hundredths. Changing either one means changing it too.
TradeValues fundBuy(int64_t ledgerId, DateTime when) {
  return TradeValues{.ledgerId = ledgerId,
                     .tradeDate = when,
                     .channel = "A 股券商",
                     .market = TradeMarket::cnFund,
                     .symbol = "510300",
                     .name = "沪深300ETF",
                     .side = TradeSide::buy,
                     .quantity = "100",
                     .price = "3.5",
                     .amountMinor = 35000,
                     .reason = "定投"};
}

AccountDraft accountDraft(const std::string& name, AccountKind kind, int64_t balanceMinor,
                          const std::string& currency) {
  AccountDraft d;
  d.name = name;
  d.kind = kind;
  d.balanceMinor = balanceMinor;
  d.currency = currency;
  return d;
}

std::string databaseContent(const std::string& path) {
  db::Database db(path, SQLITE_OPEN_READONLY);
  std::string out = "user_version " + std::to_string(db.queryInt("PRAGMA user_version").value_or(0)) + "\n";
  // Names are gathered first, sorted by name, so the output order does not depend on the order in
  // which tables were created.
  std::vector<std::pair<std::string, std::string>> tables;
  auto st = db.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name");
  while (st.step()) tables.emplace_back(st.columnText(0), st.columnText(1));
  for (const auto& [name, sql] : tables) {
    out += sql + "\n";
    auto rows = db.prepare("SELECT * FROM \"" + name + "\" ORDER BY rowid");
    while (rows.step()) {
      // Each value is followed by '|', with NULL written as the word NULL. For example, a row (2,
      // 'x', NULL) becomes "2|x|NULL|".
      for (int i = 0; i < rows.columnCount(); ++i) out += (rows.columnIsNull(i) ? "NULL" : rows.columnText(i)) + "|";
      out += "\n";
    }
  }
  return out;
}

void visitLedger(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // The return code and error message are ignored, so a refused statement leaves the statements
  // before it applied.
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void addLunches(AppDatabase& db, int64_t ledgerId, int64_t accountId, int count, int hoursApart) {
  TxDraft tx;
  tx.type = TxType::expense;
  tx.categoryId = categoryIdByName(db, ledgerId, "三餐");
  tx.accountId = accountId;
  const DateTime start = monthStart(clock::now());
  for (int i = 0; i < count; ++i) {
    tx.amountMinor = 1000 + i;
    // The int64_t cast comes before the multiplication. With i = 1000 and hoursApart = 24, the
    // product of 86,400,000,000 ms would overflow int.
    tx.occurredAt = start.addMs(int64_t(i) * hoursApart * 3600 * 1000);
    tx.note = "午饭 " + std::to_string(i);
    // Each lunch goes through TransactionRepository, the program's own writer. The one draft is
    // reused, with only its amount, time and note changed.
    TransactionRepository(db).add(ledgerId, tx);
  }
}

}  // namespace vellumar::testing
