#pragma once
// The current ledger's BalanceSummary, recomputed whenever the current ledger, its accounts, its
// groups or the exchange-rate table change.
//
// Usage:
//   BalanceSummaryWatcher summary(*currentLedger, accounts, groups);
//   summary.followFx(*fxTableWatcher);         // or feed a table by hand: summary.setFxTable(t)
//   auto sub = summary.listen([](const auto& r) { ... });
// Loading while the ledger, the accounts or the groups are not known yet (or the lists are still
// scoped to another ledger); the accounts' error, else the groups' error; else the summary.
#include <map>
#include <memory>

#include "core/db/query_watcher.h"
#include "core/money/fx_table.h"
#include "features/account/domain/balance_summary.h"
#include "features/settings/data/fx_repository.h"
#include "features/ledger/data/ledger_scoped_watcher.h"

namespace vellumar {

class BalanceSummaryWatcher {
 public:
  using Result = db::WatchResult<BalanceSummary>;

  // Subscribe after the lists were built, so a ledger switch reaches them first.
  BalanceSummaryWatcher(db::QueryWatcher<Ledger>& currentLedger, LedgerScopedWatcher<std::vector<Account>>& accounts,
                        LedgerScopedWatcher<std::vector<AccountGroup>>& groups);
  BalanceSummaryWatcher(const BalanceSummaryWatcher&) = delete;
  BalanceSummaryWatcher& operator=(const BalanceSummaryWatcher&) = delete;

  const Result& current() const { return result_; }
  bool loading() const { return !result_.value && !result_.error; }
  db::Subscription listen(std::function<void(const Result&)> listener);

  // The table the totals are converted with: the current shared table, whose set of currencies
  // without a rate the conversions add to. An empty table until one is given.
  void setFxTable(std::shared_ptr<FxTable> table);
  void setFxTable(const FxTable& table) { setFxTable(std::make_shared<FxTable>(table)); }
  const FxTable& fxTable() const { return *fx_; }
  // Takes every table the watcher yields (a failed load keeps the previous table).
  void followFx(FxTableWatcher& fx);

 private:
  void recompute();

  db::QueryWatcher<Ledger>& currentLedger_;
  LedgerScopedWatcher<std::vector<Account>>& accounts_;
  LedgerScopedWatcher<std::vector<AccountGroup>>& groups_;
  std::shared_ptr<FxTable> fx_ = std::make_shared<FxTable>();
  Result result_;
  db::ListenerList<const Result&> listeners_;
  db::Subscription accountsSub_, groupsSub_, ledgerSub_, fxSub_;
};

}  // namespace vellumar
