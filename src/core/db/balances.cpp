#include "core/db/balances.h"

#include "core/db/table.h"
#include "core/db/tables/accounts.h"
#include "core/money/minor_units.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"

namespace vellumar {

namespace {

uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

}  // namespace

void Balances::set(int64_t accountId, int64_t balanceMinor) {
  const DateTime now = clock::now();
  db::update(db_, AccountsCompanion().set(&Account::balanceMinor, balanceMinor).set(&Account::updatedAt, now),
             "WHERE \"id\" = ?", accountId);
  db::upsert(db_, BalanceHistoryCompanion()
                      .set(&BalanceRecord::accountId, accountId)
                      .set(&BalanceRecord::month, monthKey(now))
                      .set(&BalanceRecord::valueMinor, balanceMinor));
}

void Balances::applyDeltas(const BalanceDeltas& deltas) {
  for (const auto& [accountId, delta] : deltas) {
    const auto balance = db_.queryInt("SELECT \"balance_minor\" FROM \"accounts\" WHERE \"id\" = ?", accountId);
    if (!balance) continue;
    const int64_t next = addMinor(*balance, delta);
    // A balance past the bound the drafts use could no longer be summed with the ledger's others:
    // net worth and the asset history would fail for the whole ledger. A change that brings an
    // (old, out-of-bound) balance back towards zero is let through.
    if (!amountWithinBound(next)) {
      if (magnitude(next) > magnitude(*balance)) throwAmountOutOfRange();
      // Back towards zero: the door would refuse every value on the way, and the account must not
      // be locked by the value it holds.
      const DateTime now = clock::now();
      db_.run("UPDATE \"accounts\" SET \"balance_minor\" = ?, \"updated_at\" = ? WHERE \"id\" = ?", next,
              now.ms / 1000, accountId);
      db_.run("INSERT INTO \"balance_history\" (\"account_id\", \"month\", \"value_minor\") VALUES (?, ?, ?) "
              "ON CONFLICT (\"account_id\", \"month\") DO UPDATE SET \"value_minor\" = excluded.\"value_minor\"",
              accountId, monthKey(now), next);
      continue;
    }
    set(accountId, next);
  }
}

}  // namespace vellumar
