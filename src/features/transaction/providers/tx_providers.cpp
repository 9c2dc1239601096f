/*
 * Defines the transactions page's providers: a filter set once to the month of now, a
 * ledger-scoped list read from the repository with that filter, and totals and day groups derived
 * from the list, the current ledger and the exchange-rate table. converterOf builds the conversion
 * into the ledger's base currency that the totals, the day groups and toBaseCurrency share.
 */
#include "features/transaction/providers/tx_providers.h"

#include "core/utils/clock.h"
#include "features/ledger/providers/ledger_providers.h"
#include "shared/state/settings_providers.h"
#include "features/transaction/data/transaction_repository.h"
#include "shared/state/derived.h"

namespace vellumar {

namespace {

TxAmountConverter converterOf(const Provider<Ledger>* ledger, const Provider<FxTablePtr>* fx) {
  // Without ledger data there is no base currency, so no converter.
  if (!ledger->hasData()) return nullptr;
  FxTablePtr table = fx->valueOr(nullptr);
  // Rates not read yet: an empty table is used.
  if (!table) table = std::make_shared<FxTable>();
  // The lambda holds its own copy of the table pointer and the base currency, so it keeps working
  // after the providers' values change.
  return [table, base = ledger->value()->baseCurrency](int64_t minor, const std::string& currency) {
    return table->convert(minor, currency, base);
  };
}

}  // namespace

const ProviderKey<TxFilter> txFilterProvider{"txFilterProvider", [](AppState&) {
  auto p = std::make_unique<Provider<TxFilter>>();
  p->set(TxFilter::monthOf(clock::now()));
  return p;
}};

const ProviderKey<std::vector<TxRecord>> txListProvider{"txListProvider", [](AppState& s) {
  auto* filter = s.get(txFilterProvider);
  return ledgerScopedWith<std::vector<TxRecord>>(
      s, {"transactions"},
      [filter](int64_t ledger) {
        // The filter's value is captured when the reader is made for a ledger.
        return [ledger, f = need(filter)](AppDatabase& db) { return TransactionRepository(db).list(ledger, f); };
      },
      {filter});
}};

const ProviderKey<std::optional<TxTotals>> txTotalsProvider{"txTotalsProvider", [](AppState& s) {
  auto* list = s.get(txListProvider);
  auto* ledger = s.get(currentLedgerProvider);
  auto* fx = s.get(fxTableProvider);
  return derived<std::optional<TxTotals>>({list, ledger, fx}, [=]() -> std::optional<TxTotals> {
    if (!list->hasData() || !ledger->hasData()) return std::nullopt;
    return TxTotals::of(*list->value(), converterOf(ledger, fx));
  });
}};

const ProviderKey<TxDayList> txDayListProvider{"txDayListProvider", [](AppState& s) {
  auto* list = s.get(txListProvider);
  auto* ledger = s.get(currentLedgerProvider);
  auto* fx = s.get(fxTableProvider);
  return derived<TxDayList>({list, ledger, fx}, [=] {
    TxDayList out;
    // Copies the list into shared records so the items groupByDay makes, which point into them,
    // travel with them.
    out.records = std::make_shared<const std::vector<TxRecord>>(need(list));
    out.items = groupByDay(*out.records, converterOf(ledger, fx));
    return out;
  });
}};

const TxFilter& txFilter(AppState& state) { return *state.get(txFilterProvider)->value(); }

void setTxFilter(AppState& state, const TxFilter& filter) { state.get(txFilterProvider)->set(filter); }

TxAmountConverter toBaseCurrency(AppState& state) {
  return converterOf(state.get(currentLedgerProvider), state.get(fxTableProvider));
}

}  // namespace vellumar
