#pragma once
// A watched list of the current ledger: it follows the current-ledger watcher and re-scopes (builds
// a new inner watcher) only when the ledger's id changes, so writing an unrelated setting or
// renaming the ledger does not re-run the list's query.
//
// Usage:
//   LedgerScopedWatcher<std::vector<Account>> accounts(*currentLedger, [&](const Ledger& l) {
//     return accountRepository.watchAll(l.id);
//   });
//   auto sub = accounts.listen([](const auto& r) { if (r.ok()) show(*r.value); });
// A factory that also reads other state (a page's filter) calls rescope() after that state changed:
//   LedgerScopedWatcher<std::vector<InvestmentMemo>> memos(*currentLedger, [&](const Ledger& l) {
//     return memoRepository.watchMemos(l.id, filter);
//   });
//   filter = filter.copy({.q = "止损"});
//   memos.rescope();
// While the current ledger has no value (no ledger, or its query failed) the result is loading:
// neither a value nor an error. Not copyable or movable; destroy it before the current-ledger
// watcher and the database.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/db/query_watcher.h"
#include "core/db/tables/all.h"

namespace vellumar {

template <class T>
class LedgerScopedWatcher {
 public:
  using Result = db::WatchResult<T>;
  using Factory = std::function<std::unique_ptr<db::QueryWatcher<T>>(const Ledger&)>;

  LedgerScopedWatcher(db::QueryWatcher<Ledger>& currentLedger, Factory factory) : factory_(std::move(factory)) {
    ledgerSub_ = currentLedger.listen([this](const db::WatchResult<Ledger>& r) { onLedger(r); });
  }
  LedgerScopedWatcher(const LedgerScopedWatcher&) = delete;
  LedgerScopedWatcher& operator=(const LedgerScopedWatcher&) = delete;

  const Result& current() const { return result_; }
  bool loading() const { return !result_.value && !result_.error; }
  // The ledger the list is scoped to; nothing while there is no current ledger.
  std::optional<int64_t> ledgerId() const { return ledgerId_; }
  // How many times the list was scoped to a ledger (for diagnostics and tests).
  int scopeCount() const { return scopeCount_; }

  // Calls the listener with the current result now and after every change.
  db::Subscription listen(std::function<void(const Result&)> listener) {
    return listeners_.addAndCall(std::move(listener), result_);
  }

  // Recomputes the inner query by hand (e.g. after another process wrote the file).
  void refresh() {
    if (inner_) inner_->refresh();
  }

  // Builds the inner watcher again for the current ledger and emits its first result; nothing
  // happens while there is no current ledger (the next ledger is scoped with the new state anyway).
  void rescope() {
    if (ledger_) scope(*ledger_);
  }

 private:
  void onLedger(const db::WatchResult<Ledger>& r) {
    if (!r.ok()) {
      ledger_.reset();
      if (!ledgerId_ && loading()) return;
      innerSub_.reset();
      inner_.reset();
      ledgerId_.reset();
      result_ = Result{};
      listeners_.call(result_);
      return;
    }
    ledger_ = *r.value;
    if (ledgerId_ == r.value->id) return;
    scope(*r.value);
  }

  void scope(const Ledger& ledger) {
    innerSub_.reset();
    inner_ = factory_(ledger);
    ledgerId_ = ledger.id;
    ++scopeCount_;
    // The inner listener reports the first result at once, which also notifies ours.
    innerSub_ = inner_->listen([this](const Result& inner) {
      result_ = inner;
      listeners_.call(result_);
    });
  }

  Factory factory_;
  std::optional<Ledger> ledger_;  // the latest current ledger, for rescope()
  std::unique_ptr<db::QueryWatcher<T>> inner_;
  std::optional<int64_t> ledgerId_;
  int scopeCount_ = 0;
  Result result_;
  db::ListenerList<const Result&> listeners_;
  db::Subscription innerSub_;
  db::Subscription ledgerSub_;
};

}  // namespace vellumar
