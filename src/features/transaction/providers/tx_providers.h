#pragma once
// The state of the transactions page, held for the whole run (leaving the page or switching
// ledgers keeps the month, the type and the keyword):
//   txFilterProvider  - the page's TxFilter (this month at first); set with setTxFilter;
//   txListProvider    - the current ledger's transactions matching it, newest first; loading
//                       while there is no current ledger; read again after transactions writes;
//   txTotalsProvider  - income and expense of the list (transfers left out) in the ledger's base
//                       currency, or nothing while the list or the ledger is not available.
//
//   setTxFilter(state, txFilter(state).copyWith({.type = [] { return std::optional(TxType::income); }}));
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

const TxFilter& txFilter(AppState& state);
void setTxFilter(AppState& state, const TxFilter& filter);

// Converts into the current ledger's base currency with the current exchange-rate table (an empty
// table, every rate 1, while the rates are not read); the identity while there is no ledger.
TxAmountConverter toBaseCurrency(AppState& state);

}  // namespace vellumar
