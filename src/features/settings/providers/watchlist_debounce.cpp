/*
 * Runs an action once after a restartable delay on a OneShotTimer, and lets provider changes
 * restart that delay. touch restarts the timer, fire runs the action unless disposed, and dispose
 * stops it for good.
 */
#include "features/settings/providers/watchlist_debounce.h"

#include <exception>
#include <iostream>
#include <memory>

namespace vellumar {

WatchlistDebounce::WatchlistDebounce(std::chrono::milliseconds delay, std::function<void()> action, QObject* parent,
                                     std::unique_ptr<OneShotTimer> timer)
    : QObject(parent), delay_(delay), action_(std::move(action)), timer_(timer ? std::move(timer) : makeEventLoopTimer()) {}

WatchlistDebounce::~WatchlistDebounce() { dispose(); }

void WatchlistDebounce::touch() {
  if (disposed_) return;
  // Starting the same timer again replaces the pending run, so only the last touch of a burst
  // fires.
  timer_->start(delay_, [this] { fire(); });
}

void WatchlistDebounce::dispose() {
  disposed_ = true;
  // The flag set first also blocks a later touch and a fire already queued.
  timer_->stop();
}

void WatchlistDebounce::fire() {
  // An empty action makes the debounce a no-op.
  if (disposed_ || !action_) return;
  // A timer slot must not let an exception reach Qt's event loop.
  try {
    action_();
  } catch (const std::exception& e) {
    std::cerr << "debounced action failed: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "debounced action failed\n";
  }
}

void touchOnValueChanges(ProviderBase* provider, bool hasValue, const std::function<bool()>& valueNow,
                         QObject* owner, WatchlistDebounce& debounce) {
  // The previous has-value state lives in a shared flag copied into the slot, so it persists
  // between change signals; a touch needs a value both before and after.
  auto had = std::make_shared<bool>(hasValue);
  QObject::connect(provider, &ProviderBase::changed, owner, [had, valueNow, &debounce] {
    const bool now = valueNow();
    if (*had && now) debounce.touch();
    *had = now;
  });
}

}  // namespace vellumar
