/*
 * Keeps one summary Result for the current ledger in step with the ledger, its accounts, its
 * groups and an exchange-rate table. Each change runs recompute, which rebuilds the Result from
 * their current values and notifies listeners only when it differs. The watched objects are held
 * by reference and must outlive this watcher.
 */
#include "features/account/data/balance_summary_watcher.h"

namespace vellumar {

BalanceSummaryWatcher::BalanceSummaryWatcher(db::QueryWatcher<Ledger>& currentLedger,
                                             LedgerScopedWatcher<std::vector<Account>>& accounts,
                                             LedgerScopedWatcher<std::vector<AccountGroup>>& groups)
    : currentLedger_(currentLedger), accounts_(accounts), groups_(groups) {
  // The first result is computed before subscribing, so any listener added later gets a settled
  // value at once.
  recompute();
  accountsSub_ = accounts_.listen([this](const auto&) { recompute(); });
  groupsSub_ = groups_.listen([this](const auto&) { recompute(); });
  ledgerSub_ = currentLedger_.listen([this](const auto&) { recompute(); });
}

db::Subscription BalanceSummaryWatcher::listen(std::function<void(const Result&)> listener) {
  // The listener is moved into the list, so this copy is what hands the new listener the current
  // result straight away.
  auto fn = listener;
  auto sub = listeners_.add(std::move(listener));
  fn(result_);
  return sub;
}

void BalanceSummaryWatcher::setFxTable(std::shared_ptr<FxTable> table) {
  // A null table becomes an empty one, so recompute can always dereference fx_.
  fx_ = table ? std::move(table) : std::make_shared<FxTable>();
  recompute();
}

void BalanceSummaryWatcher::followFx(FxTableWatcher& fx) {
  fxSub_ = fx.listen([this](const FxTableWatcher::Result& r) {
    // A failed load is ignored, keeping the previous table.
    if (r.ok()) setFxTable(*r.value);
  });
}

void BalanceSummaryWatcher::recompute() {
  Result next;
  const auto& ledger = currentLedger_.current();
  const auto& accounts = accounts_.current();
  const auto& groups = groups_.current();
  // After a ledger switch a list may still hold the previous ledger's rows, which would be summed
  // in the wrong base currency, so both ids must match.
  const bool scoped = ledger.ok() && accounts_.ledgerId() == ledger.value->id && groups_.ledgerId() == ledger.value->id;
  if (!scoped || accounts_.loading() || groups_.loading()) {
    // loading
  } else if (accounts.error) {
    next.error = accounts.error;
  } else if (groups.error) {
    next.error = groups.error;
  } else {
    try {
      std::map<int64_t, AccountGroup> byId;
      for (const auto& g : *groups.value) byId.emplace(g.id, g);
      next.value = BalanceSummary::of(*accounts.value, *fx_, ledger.value->baseCurrency, byId);
    } catch (...) {
      next.error = std::current_exception();
    }
  }
  // Equal summaries are not announced again: the watched lists re-run on many unrelated writes.
  const bool same = !next.error && !result_.error && next.value == result_.value;
  result_ = std::move(next);
  if (!same) listeners_.call(result_);
}

}  // namespace vellumar
