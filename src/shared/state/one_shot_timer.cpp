/*
 * Adapts a QTimer to OneShotTimer on the calling thread's event loop.
 */
#include "shared/state/one_shot_timer.h"

#include <QTimer>

namespace vellumar {

namespace {

class EventLoopTimer : public OneShotTimer {
 public:
  EventLoopTimer() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // Calls a copy, so a callback that restarts the timer can replace fire_ without destroying
      // itself.
      if (auto fire = fire_) fire();
    });
  }
  // Restarting replaces the callback and the pending delay.
  void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
    fire_ = std::move(fire);
    timer_.start(delay);
  }
  void stop() override { timer_.stop(); }
  bool active() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
  std::function<void()> fire_;
};

}  // namespace

std::unique_ptr<OneShotTimer> makeEventLoopTimer() { return std::make_unique<EventLoopTimer>(); }

}  // namespace vellumar
