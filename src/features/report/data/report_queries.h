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
