#pragma once
// The state of the transactions page, held for the whole run by the application state (leaving the
// page or switching ledgers keeps the month, the type and the keyword):
//   txFilterProvider  - the page's TxFilter (this month at first);
//   txListProvider    - the current ledger's transactions matching it, newest first; loading
//                       while there is no current ledger; re-read after every transactions write;
//   txTotalsProvider  - income and expense of the list (transfers left out) in the ledger's base
//                       currency, or nothing while the list or the ledger is not available.
//
//   TxProviders& tx = TxProviders::of(state);
//   tx.setFilter(tx.filter().copyWith({.type = [] { return std::optional(TxType::income); }}));
//   connect(tx.txListProvider(), &ProviderBase::changed, ...);
#include <QObject>

#include <memory>
#include <optional>
#include <vector>

#include "app/provider.h"
#include "core/db/tables/transactions.h"
#include "features/transaction/domain/tx_day_groups.h"
#include "features/transaction/domain/tx_filter.h"

namespace vellumar {

class AppState;

class TxProviders : public QObject {
  Q_OBJECT
 public:
  // The one instance of this application state (made on first use).
  static TxProviders& of(AppState& state);
  ~TxProviders() override;

  Provider<TxFilter>* txFilterProvider() { return &filter_; }
  Provider<std::vector<TxRecord>>* txListProvider() { return &list_; }
  Provider<std::optional<TxTotals>>* txTotalsProvider() { return &totals_; }

  const TxFilter& filter() const { return *filter_.value(); }
  void setFilter(const TxFilter& filter);

  // Converts into the current ledger's base currency with the current exchange-rate table (an empty
  // table, every rate 1, while the rates are not read); the identity while there is no ledger.
  TxAmountConverter toBaseCurrency() const;

 private:
  explicit TxProviders(AppState& state);
  void onList();
  void recomputeTotals();

  AppState& state_;
  Provider<TxFilter> filter_;
  Provider<std::vector<TxRecord>> list_;
  Provider<std::optional<TxTotals>> totals_;
  void rescope();

  std::optional<int64_t> ledgerId_;
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

}  // namespace vellumar
