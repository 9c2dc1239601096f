#pragma once
// A complete fictitious ledger "示例账本" for trying the program: seven accounts, six monthly balance
// points per account and daily transactions of the last six months up to today.
//
//   int64_t id = createDemoLedger(db);   // one transaction: a failure leaves nothing behind
//
// Amounts come from std::mt19937 seeded with 42 and reduced with gen() % n: the standard fixes that
// generator's sequence, so every build and every run on the same day writes the same amounts.
#include <cstdint>

#include "core/db/app_database.h"

namespace vellumar {

inline constexpr const char* kDemoLedgerName = "示例账本";

// Returns the new ledger's id. Account balances and balance_history rows are written directly (not
// through the balance operations), and the transactions do not move the balances.
int64_t createDemoLedger(AppDatabase& db);

}  // namespace vellumar
