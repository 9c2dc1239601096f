#pragma once
// The balance rules of the ledger: the only way an existing account's balance changes. Each change
// writes the balance, the account's update time and this month's balance_history row together.
// Neither method opens a transaction of its own: call them inside the caller's, so a refusal
// leaves nothing written.
//
//   db.balances().applyDeltas({{cash, -1250}, {card, 1250}});   // a transfer of 12.50
//   db.balances().set(cash, 10000);                             // a balance set by hand
//
// AppDatabase gives the rules on its own connection (balances(), and setAccountBalance /
// applyBalanceDeltas for the callers that name them there).
#include <cstdint>
#include <utility>
#include <vector>

#include "core/db/sqlite.h"

namespace vellumar {

// (account id, delta in hundredths), applied in this order.
using BalanceDeltas = std::vector<std::pair<int64_t, int64_t>>;

class Balances {
 public:
  explicit Balances(db::Database& db) : db_(db) {}

  // Sets balance_minor and updated_at (now) and upserts this month's balance_history row.
  void set(int64_t accountId, int64_t balanceMinor);
  // For each entry in order: reads the account (skips a missing one), writes balance + delta
  // through set(). Zero deltas are written too. A sum outside int64, or one that takes a balance
  // further past kMaxAmountMinor, throws ArgumentError "金额超出范围" (the caller's transaction
  // then writes nothing).
  void applyDeltas(const BalanceDeltas& deltas);

 private:
  db::Database& db_;
};

}  // namespace vellumar
