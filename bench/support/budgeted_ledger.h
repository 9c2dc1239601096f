#pragma once
// A copy of the large generated ledger with what ten years of use leave besides transactions: a
// month-end balance row of every account for every month (the generator books all its history at
// one moment, so its balance history holds the current month only), a total budget and budgets on
// a few categories. The copy lives in a temporary folder of the given name, removed at the end.
//
//   bench::BudgetedLedger l("vellumar-bench-report");
//   TransactionRepository(*l.db).list(l.ledger, filter);
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/db/app_database.h"
#include "support/large_ledger.h"

namespace vellumar::bench {

// Adds those month-end balances and budgets to a copy of the generated ledger described by `info`.
void addUseHistory(AppDatabase& db, int64_t ledger, const LargeLedgerInfo& info);

struct BudgetedLedger {
  explicit BudgetedLedger(const std::string& folderName, int transactions = 100000);
  ~BudgetedLedger();
  BudgetedLedger(const BudgetedLedger&) = delete;
  BudgetedLedger& operator=(const BudgetedLedger&) = delete;

  std::filesystem::path dir, path;
  std::unique_ptr<AppDatabase> db;
  int64_t ledger = 0;
};

}  // namespace vellumar::bench
