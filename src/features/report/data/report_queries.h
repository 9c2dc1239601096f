#pragma once
// What the reports read that no repository of another feature gives.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/db/sqlite.h"
#include "core/db/tables/accounts.h"
#include "core/utils/date_time.h"
#include "features/report/domain/report_calc.h"

namespace vellumar {

// Every balance_history row of the ledger's accounts (no order); the ledger id is the one parameter.
inline constexpr const char* kBalanceHistorySql =
    "SELECT balance_history.* FROM balance_history INNER JOIN accounts"
    " ON accounts.id = balance_history.account_id WHERE accounts.ledger_id = ?";
std::vector<BalanceRecord> balanceHistoryOf(db::Database& db, int64_t ledgerId);

// The balance_history rows of the ledger's accounts that netWorthSeries needs for the months from
// `firstMonth` to `lastMonth` (month keys): per account, its latest row at or before the first
// month and its rows after that up to the last month (no order). For those months the series of
// these rows equals the series of every row, without reading the years before the range.
// Its parameters, in order: the first month, the last month, the ledger id.
inline constexpr const char* kBalanceHistoryBetweenSql =
    "SELECT balance_history.* FROM accounts INNER JOIN balance_history"
    " ON balance_history.account_id = accounts.id"
    " AND balance_history.month >= coalesce((SELECT max(b.month) FROM balance_history AS b"
    " WHERE b.account_id = accounts.id AND b.month <= ?), '')"
    " AND balance_history.month <= ? WHERE accounts.ledger_id = ?";
std::vector<BalanceRecord> balanceHistoryBetween(db::Database& db, int64_t ledgerId, const std::string& firstMonth,
                                                 const std::string& lastMonth);

// The ledger's transactions with from ≤ occurred_at < to, streamed to `fn` one at a time (no
// list is built) as the columns the sums read, each with its place in the newest-first list. The
// rows come in no particular order: the tallies need none.
void forEachTxAmount(db::Database& db, int64_t ledgerId, const DateTime& from, const DateTime& to,
                     const std::function<void(const TxAmount&, FeedOrder)>& fn);

// The SQL forEachTxAmount runs; its parameters are the ledger id, from and to in seconds.
inline constexpr const char* kTxAmountsSql =
    "SELECT \"id\", \"type\", \"amount_minor\", \"currency\", \"category_id\", \"occurred_at\" "
    "FROM \"transactions\" WHERE \"ledger_id\" = ? AND \"occurred_at\" >= ? AND \"occurred_at\" < ?";

// monthlyFlows of the ledger's transactions in [from, to), read as a stream.
std::vector<MonthFlow> monthlyFlowsOf(db::Database& db, int64_t ledgerId, const DateTime& from, const DateTime& to,
                                      const std::vector<std::string>& monthKeys, FxTable& fx,
                                      const std::string& baseCurrency);

}  // namespace vellumar
