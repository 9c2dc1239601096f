#pragma once
// A value computed from the database that is computed again whenever a committed change touches
// one of its tables. Core watchers and the UI's providers are built on it.
//
// Usage:
//   db::QueryWatcher<std::vector<Account>> accounts(db, {"accounts"}, [&] {
//     return db::select<Account>(db, "WHERE ledger_id = ? ORDER BY sort_order, id", ledgerId);
//   });
//   db::Subscription s = accounts.listen([](const auto& result) {
//     if (result.ok()) use(*result.value); else report(result.error);   // called at once, then after changes
//   });
// An empty table list means "any table". A computation that throws keeps the error instead of a
// value (result.error) until a later computation succeeds. refresh() recomputes by hand (for
// example after the current ledger changed). The watcher must outlive nothing it captures and must
// be destroyed before its Database; it is neither copyable nor movable.
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/db/sqlite.h"
#include "core/error_text.h"

namespace vellumar::db {

template <class T>
struct WatchResult {
  std::optional<T> value;
  std::exception_ptr error;
  bool ok() const { return value.has_value() && !error; }
  // The error in words (core/error_text), or empty when there is none.
  std::string errorMessage() const { return errorText(error); }
};

template <class T>
class QueryWatcher {
 public:
  using Compute = std::function<T()>;
  using Result = WatchResult<T>;

  QueryWatcher(Database& db, std::vector<std::string> tables, Compute compute)
      : db_(db), tables_(std::move(tables)), compute_(std::move(compute)) {
    recompute();
    sub_ = db_.subscribe([this](const ChangeSet& cs) {
      if (tables_.empty() || cs.touchesAny(tables_)) refresh();
    });
  }
  QueryWatcher(const QueryWatcher&) = delete;
  QueryWatcher& operator=(const QueryWatcher&) = delete;

  const Result& current() const { return result_; }
  const std::vector<std::string>& tables() const { return tables_; }

  // Calls the listener with the current result now and after every recomputation.
  Subscription listen(std::function<void(const Result&)> listener) {
    return listeners_.addAndCall(std::move(listener), result_);
  }

  void refresh() {
    recompute();
    listeners_.call(result_);
  }

 private:
  void recompute() {
    try {
      result_ = Result{compute_(), nullptr};
    } catch (...) {
      result_ = Result{std::nullopt, std::current_exception()};
    }
  }

  Database& db_;
  std::vector<std::string> tables_;
  Compute compute_;
  Result result_;
  ListenerList<const Result&> listeners_;
  Subscription sub_;
};

}  // namespace vellumar::db
