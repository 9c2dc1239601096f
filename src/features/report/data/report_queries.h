#pragma once
// What the reports read that no repository of another feature gives.
#include <cstdint>
#include <vector>

#include "core/db/sqlite.h"
#include "core/db/tables/accounts.h"

namespace vellumar {

// Every balance_history row of the ledger's accounts (no order); the ledger id is the one parameter.
inline constexpr const char* kBalanceHistorySql =
    "SELECT balance_history.* FROM balance_history INNER JOIN accounts"
    " ON accounts.id = balance_history.account_id WHERE accounts.ledger_id = ?";
std::vector<BalanceRecord> balanceHistoryOf(db::Database& db, int64_t ledgerId);

}  // namespace vellumar
