#pragma once
// A restartable one-shot delay: every touch() cancels the pending run and starts a new delay, so
// the action runs once, a delay after the last of a burst of touches. dispose() (also done by the
// destructor) cancels the pending run for good. A failing action is written to standard error;
// nothing leaves the timer's slot.
//
//   WatchlistDebounce d(2s, [&] { exportWatchlist(); });          // on the event loop
//   WatchlistDebounce d(2s, action, nullptr, std::move(manual));  // tests: a ManualTimer
#include <chrono>
#include <functional>
#include <memory>

#include <QObject>

#include "shared/state/one_shot_timer.h"
#include "shared/state/provider.h"

namespace vellumar {

class WatchlistDebounce : public QObject {
  Q_OBJECT

 public:
  WatchlistDebounce(std::chrono::milliseconds delay, std::function<void()> action, QObject* parent = nullptr,
                    std::unique_ptr<OneShotTimer> timer = nullptr);
  ~WatchlistDebounce() override;

  void touch();
  void dispose();
  bool pending() const { return timer_->active(); }
  std::chrono::milliseconds delay() const { return delay_; }

 private:
  void fire();

  std::chrono::milliseconds delay_;
  std::function<void()> action_;
  std::unique_ptr<OneShotTimer> timer_;
  bool disposed_ = false;
};

// Touches `debounce` whenever the provider goes from one value to another: not for its first value
// after the watch began (loading at start), and not when it had none before. A loading or error
// state that keeps the former value counts as having one. The watch ends with `owner`.
void touchOnValueChanges(ProviderBase* provider, bool hasValue, const std::function<bool()>& valueNow,
                         QObject* owner, WatchlistDebounce& debounce);

template <class T>
void touchOnValueChanges(Provider<T>* p, QObject* owner, WatchlistDebounce& debounce) {
  touchOnValueChanges(p, p->value().has_value(), [p] { return p->value().has_value(); }, owner, debounce);
}

}  // namespace vellumar
