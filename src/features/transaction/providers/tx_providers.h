#pragma once
// The state of the transactions page, held for the whole run (leaving the page or switching
// ledgers keeps the month, the type and the keyword):
//   txFilterProvider  - the page's TxFilter (this month at first); set with setTxFilter;
//   txListProvider    - the current ledger's transactions matching it, newest first; loading
//                       while there is no current ledger; read again after transactions writes;
//   txTotalsProvider  - income and expense of the list (transfers left out) in the ledger's base
//                       currency, or nothing while the list or the ledger is not available;
//   txDayListProvider - the list grouped by day with the days' totals, as the page shows it.
//
//   setTxFilter(state, txFilter(state).copyWith({.type = [] { return std::optional(TxType::income); }}));
#include <memory>
#include <optional>
#include <vector>

#include "core/db/tables/transactions.h"
#include "features/transaction/domain/tx_day_groups.h"
#include "features/transaction/domain/tx_filter.h"
#include "shared/state/provider_registry.h"

namespace vellumar {

extern const ProviderKey<TxFilter> txFilterProvider;
extern const ProviderKey<std::vector<TxRecord>> txListProvider;
extern const ProviderKey<std::optional<TxTotals>> txTotalsProvider;

// The list grouped by day with each day's totals (groupByDay, converted like the totals); the
// records the items point into travel with them. Loading or failed as the list is, and failed
// with "金额超出范围" when a day's totals leave int64.
struct TxDayList {
  std::shared_ptr<const std::vector<TxRecord>> records;
  std::vector<TxListItem> items;
};
extern const ProviderKey<TxDayList> txDayListProvider;

const TxFilter& txFilter(AppState& state);
void setTxFilter(AppState& state, const TxFilter& filter);

// Converts into the current ledger's base currency with the current exchange-rate table (an empty
// table, every rate 1, while the rates are not read); the identity while there is no ledger.
TxAmountConverter toBaseCurrency(AppState& state);

}  // namespace vellumar
