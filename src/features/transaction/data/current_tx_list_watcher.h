#pragma once
// The current ledger's transactions matching a filter, kept up to date: the core behind the
// transaction list (txListProvider, with the page's filter) and the period lists of the reports
// (a fixed [from, to) filter). The UI wraps it in a Qt object.
//
//   CurrentTxListWatcher list(db, *watchers.currentLedger, TxFilter::monthOf(clock::now()));
//   auto sub = list.listen([](const CurrentTxListWatcher::Result& r) {
//     if (r.ok()) show(*r.value);          // no value and no error: still loading (no ledger yet)
//   });
//   list.setFilter(list.filter().copyWith({.keyword = [&] { return std::optional(text); }}));
//
// It re-scopes (and emits) when the current ledger's id changes or the filter is set; a write to
// an unrelated setting re-reads the current ledger but re-scopes nothing. After every committed
// change of the transactions table the list is read again and emitted. Destroy it before the
// current-ledger watcher and the database.
#include <functional>
#include <memory>
#include <optional>

#include "core/db/app_database.h"
#include "features/transaction/data/transaction_repository.h"

namespace vellumar {

class CurrentTxListWatcher {
 public:
  using Result = TxListWatcher::Result;

  CurrentTxListWatcher(AppDatabase& db, db::QueryWatcher<Ledger>& currentLedger, TxFilter filter);
  CurrentTxListWatcher(const CurrentTxListWatcher&) = delete;
  CurrentTxListWatcher& operator=(const CurrentTxListWatcher&) = delete;

  // The latest list; without a current ledger neither a value nor an error.
  const Result& current() const { return result_; }
  // Calls the listener with the current result now and after every change.
  db::Subscription listen(std::function<void(const Result&)> listener);

  const TxFilter& filter() const { return filter_; }
  void setFilter(const TxFilter& filter);
  // The id of the ledger the list is scoped to, if any.
  std::optional<int64_t> ledgerId() const { return ledgerId_; }

 private:
  void onLedger(const db::QueryWatcher<Ledger>::Result& ledger);
  void rescope();
  void publish(const Result& result);

  AppDatabase& db_;
  TxFilter filter_;
  std::optional<int64_t> ledgerId_;
  Result result_;
  db::ListenerList<const Result&> listeners_;
  std::unique_ptr<TxListWatcher> list_;
  db::Subscription listSub_;
  db::Subscription ledgerSub_;
};

}  // namespace vellumar
