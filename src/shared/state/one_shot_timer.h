#pragma once
// The one-shot timer that delays run on. The window uses a QTimer; tests hand in a ManualTimer
// (tests/support/manual_timer.h) and move time forward themselves instead of waiting.
#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace vellumar {

class OneShotTimer {
 public:
  virtual ~OneShotTimer() = default;
  // (Re)starts the timer: `fire` runs once `delay` after the last start, unless stopped.
  virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
  virtual void stop() = 0;
  virtual bool active() const = 0;
};

// A timer on the event loop of the calling thread.
std::unique_ptr<OneShotTimer> makeEventLoopTimer();

}  // namespace vellumar
