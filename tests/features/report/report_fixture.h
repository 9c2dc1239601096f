#pragma once
// A real ledger file with the rows the report calculations read: transactions written as stored
// rows (a category may be left out, as imports and agents may leave it), month-end balance rows,
// accounts, and the ledger's own category tree. Time zone Asia/Shanghai.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/all.h"
#include "features/category/data/category_repository.h"
#include "features/report/data/report_queries.h"
#include "features/transaction/data/transaction_repository.h"
#include "support/ledger_fixture.h"

namespace vellumar::testing {

class ReportDbTest : public LedgerTest {
 protected:
  // Stores a transaction row of the ledger as it is (no validation, no balance effect).
  int64_t tx(TxType type, int64_t amountMinor, const DateTime& at, std::optional<int64_t> categoryId,
             const std::string& currency = "CNY", std::optional<int64_t> inLedger = std::nullopt) {
    TxDraft d;
    d.type = type;
    d.amountMinor = amountMinor;
    d.occurredAt = at;
    d.currency = currency;
    d.categoryId = categoryId;
    return insertAsFound(*db, TransactionRepository::companion(inLedger.value_or(ledger), d));
  }
  int64_t expense(const std::string& category, int64_t amountMinor, const DateTime& at,
                  const std::string& currency = "CNY") {
    return tx(TxType::expense, amountMinor, at, categoryId(category), currency);
  }
  int64_t income(const std::string& category, int64_t amountMinor, const DateTime& at,
                 const std::string& currency = "CNY") {
    return tx(TxType::income, amountMinor, at, categoryId(category), currency);
  }
  // A month-end value of an account ("YYYY-MM").
  void balanceRow(int64_t accountId, const std::string& month, int64_t valueMinor) {
    db::upsert(*db, BalanceHistoryCompanion()
                        .set(&BalanceRecord::accountId, accountId)
                        .set(&BalanceRecord::month, month)
                        .set(&BalanceRecord::valueMinor, valueMinor));
  }
  void setAccountFlags(int64_t accountId, bool includeInStats, bool hidden) {
    db->run("UPDATE accounts SET include_in_stats = ?, hidden = ? WHERE id = ?", includeInStats, hidden, accountId);
  }

  // What the calculations are given, read back from the file.
  std::vector<TxRecord> txsBetween(const DateTime& from, const DateTime& to) {
    return TransactionRepository(*db).list(ledger, TxFilter{from, to});
  }
  std::vector<TxRecord> allTxs() { return txsBetween(DateTime::fromMs(0), DateTime::local(2100, 1, 1)); }
  std::vector<BalanceRecord> balances() { return balanceHistoryOf(*db, ledger); }
  std::vector<Account> accounts() { return db::select<Account>(*db, "WHERE ledger_id = ? ORDER BY id", ledger); }
  CategoryTree tree() { return CategoryRepository(*db).tree(ledger); }

  ScopedTz tz{"Asia/Shanghai"};
};

}  // namespace vellumar::testing
