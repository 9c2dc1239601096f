/*
 * Follows the current ledger and keeps one transaction-list watcher scoped to its id and the
 * filter, passing each list it emits on to this object's listeners. A new ledger id or setFilter
 * replaces that watcher, and with no ledger an empty Result is published.
 */
#include "features/transaction/data/current_tx_list_watcher.h"

namespace vellumar {

CurrentTxListWatcher::CurrentTxListWatcher(AppDatabase& db, db::QueryWatcher<Ledger>& currentLedger,
                                           TxFilter filter)
    : db_(db), filter_(std::move(filter)) {
  ledgerSub_ = currentLedger.listen([this](const auto& ledger) { onLedger(ledger); });
}

db::Subscription CurrentTxListWatcher::listen(std::function<void(const Result&)> listener) {
  return listeners_.addAndCall(std::move(listener), result_);
}

void CurrentTxListWatcher::setFilter(const TxFilter& filter) {
  filter_ = filter;
  rescope();
}

void CurrentTxListWatcher::onLedger(const db::QueryWatcher<Ledger>::Result& ledger) {
  // A failed read of the current ledger (no ledger at all) leaves the list without a scope.
  const std::optional<int64_t> id = ledger.ok() ? std::optional(ledger.value->id) : std::nullopt;
  // A re-read ledger with the same id keeps the running list, and a failed read before any ledger
  // was seen publishes nothing.
  if (id == ledgerId_ && (list_ || !id)) return;
  ledgerId_ = id;
  rescope();
}

void CurrentTxListWatcher::rescope() {
  // The subscription ends before the watcher it listens to is destroyed.
  listSub_.reset();
  list_.reset();
  if (!ledgerId_) {
    publish(Result{});
    return;
  }
  list_ = TransactionRepository(db_).watch(*ledgerId_, filter_);
  listSub_ = list_->listen([this](const Result& r) { publish(r); });
}

void CurrentTxListWatcher::publish(const Result& result) {
  result_ = result;
  listeners_.call(result_);
}

}  // namespace vellumar
