#pragma once
// Building blocks of watched values that are computed from other watched values: a state cell
// that holds a user's choice, and a derived value that is computed again whenever one of its
// sources emits. Both speak the watchers' language (listen with a WatchResult: a value, an error,
// or neither while loading), so the UI's providers follow them like any core watcher.
//
//   StateCell<int> months(12);
//   months.set(6);                                          // listeners hear of real changes only
//   class Doubled : public DerivedWatcher<int> {
//    public:
//     explicit Doubled(StateCell<int>& m) : m_(m) { follow(m_); }
//    private:
//     Result compute() override { return Result{m_.get() * 2, nullptr}; }
//     StateCell<int>& m_;
//   };
// A compute that throws gives the error state. A source that emits while compute runs (for
// example because compute subscribed to a new source, which reports at once) makes compute run
// again before anything is published; equal results are not published twice.
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/db/query_watcher.h"

namespace vellumar {

template <class T>
class StateCell {
 public:
  using Result = db::WatchResult<T>;
  explicit StateCell(T initial) : result_{std::move(initial), nullptr} {}
  StateCell(const StateCell&) = delete;
  StateCell& operator=(const StateCell&) = delete;

  const T& get() const { return *result_.value; }
  const Result& current() const { return result_; }
  void set(T v) {
    if (*result_.value == v) return;
    result_.value = std::move(v);
    listeners_.call(result_);
  }
  db::Subscription listen(std::function<void(const Result&)> listener) {
    return listeners_.addAndCall(std::move(listener), result_);
  }

 private:
  Result result_;
  db::ListenerList<const Result&> listeners_;
};

template <class T>
class DerivedWatcher {
 public:
  using Result = db::WatchResult<T>;
  DerivedWatcher() = default;
  DerivedWatcher(const DerivedWatcher&) = delete;
  DerivedWatcher& operator=(const DerivedWatcher&) = delete;
  virtual ~DerivedWatcher() = default;

  const Result& current() const { return result_; }
  bool loading() const { return !result_.value && !result_.error; }
  db::Subscription listen(std::function<void(const Result&)> listener) {
    return listeners_.addAndCall(std::move(listener), result_);
  }
  // Computes again now (the clock may have moved on).
  void refresh() { recompute(); }

 protected:
  virtual Result compute() = 0;

  // Computes again after every emission of the source (and once now). Call from the derived
  // class's constructor, after the members compute reads.
  template <class Source>
  void follow(Source& source) {
    subs_.push_back(source.listen([this](const auto&) { recompute(); }));
  }

  void recompute() {
    if (computing_) {
      again_ = true;
      return;
    }
    computing_ = true;
    Result next;
    do {
      again_ = false;
      try {
        next = compute();
      } catch (...) {
        next = Result{std::nullopt, std::current_exception()};
      }
    } while (again_);
    computing_ = false;
    const bool same = !next.error && !result_.error && next.value == result_.value;
    result_ = std::move(next);
    if (!same) listeners_.call(result_);
  }

 private:
  Result result_;
  db::ListenerList<const Result&> listeners_;
  std::vector<db::Subscription> subs_;
  bool computing_ = false;
  bool again_ = false;
};

}  // namespace vellumar
