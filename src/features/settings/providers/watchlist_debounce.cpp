#include "features/settings/providers/watchlist_debounce.h"

#include <exception>
#include <iostream>

namespace vellumar {

WatchlistDebounce::WatchlistDebounce(std::chrono::milliseconds delay, std::function<void()> action, QObject* parent)
    : QObject(parent), delay_(delay), action_(std::move(action)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (disposed_ || !action_) return;
    // A timer slot must not let an exception reach Qt's event loop.
    try {
      action_();
    } catch (const std::exception& e) {
      std::cerr << "debounced action failed: " << e.what() << '\n';
    } catch (...) {
      std::cerr << "debounced action failed\n";
    }
  });
}

WatchlistDebounce::~WatchlistDebounce() { dispose(); }

void WatchlistDebounce::touch() {
  if (disposed_) return;
  timer_.start(delay_);
}

void WatchlistDebounce::dispose() {
  disposed_ = true;
  timer_.stop();
}

}  // namespace vellumar
