/*
 * Runs the report's raw reads. The balance-history queries map rows through db::query.
 * forEachTxAmount steps a prepared statement by hand and fills one reused TxAmount per row.
 * monthlyFlowsOf feeds that stream straight into a MonthFlowTally, so month totals are built
 * without keeping the transactions.
 */
#include "features/report/data/report_queries.h"

#include <sqlite3.h>

#include "core/db/table.h"
#include "core/model/enums.h"

namespace vellumar {

std::vector<BalanceRecord> balanceHistoryOf(db::Database& db, int64_t ledgerId) {
  return db::query<BalanceRecord>(db, kBalanceHistorySql, ledgerId);
}

std::vector<BalanceRecord> balanceHistoryBetween(db::Database& db, int64_t ledgerId, const std::string& firstMonth,
                                                 const std::string& lastMonth) {
  // Arguments follow the SQL's placeholder order (first month, last month, ledger), not this
  // function's parameter order.
  return db::query<BalanceRecord>(db, kBalanceHistoryBetweenSql, firstMonth, lastMonth, ledgerId);
}

void forEachTxAmount(db::Database& db, int64_t ledgerId, const DateTime& from, const DateTime& to,
                     const std::function<void(const TxAmount&, FeedOrder)>& fn) {
  auto st = db.prepare(kTxAmountsSql);
  // From and to are bound as whole seconds, the unit occurred_at is compared in.
  st.bindAll(ledgerId, from.seconds(), to.seconds());
  sqlite3_stmt* h = st.handle();
  TxAmount tx;  // reused: its currency text keeps its storage from row to row
  while (st.step()) {
    const int64_t id = sqlite3_column_int64(h, 0);
    const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(h, 1));
    // The text is fetched before its byte count, so the length is that of the text form; a NULL
    // type reads as the empty name.
    tx.type = enums::fromName<TxType>(std::string_view(type ? type : "", static_cast<size_t>(sqlite3_column_bytes(h, 1))));
    tx.amountMinor = sqlite3_column_int64(h, 2);
    const auto* currency = reinterpret_cast<const char*>(sqlite3_column_text(h, 3));
    tx.currency.assign(currency ? currency : "", static_cast<size_t>(sqlite3_column_bytes(h, 3)));
    // A NULL category becomes nullopt, never 0.
    tx.categoryId = sqlite3_column_type(h, 4) == SQLITE_NULL ? std::nullopt
                                                             : std::optional<int64_t>(sqlite3_column_int64(h, 4));
    const int64_t seconds = sqlite3_column_int64(h, 5);
    // Stored seconds become milliseconds: 1700000000 gives 1700000000000.
    tx.occurredAtMs = seconds * 1000;
    // Time and id are both negated, so the newest-first place follows from ascending values: time
    // 200 gives -200, ahead of time 100's -100; at equal times the higher id comes first.
    fn(tx, {-seconds, -id});
  }
}

std::vector<MonthFlow> monthlyFlowsOf(db::Database& db, int64_t ledgerId, const DateTime& from, const DateTime& to,
                                      const std::vector<std::string>& monthKeys, FxTable& fx,
                                      const std::string& baseCurrency) {
  MonthFlowTally tally(monthKeys, fx, baseCurrency);
  // The feed order is ignored, since the tally just adds each amount as it arrives.
  forEachTxAmount(db, ledgerId, from, to, [&](const TxAmount& tx, FeedOrder) { tally.add(tx); });
  return tally.result();
}

}  // namespace vellumar
