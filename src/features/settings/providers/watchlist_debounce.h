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

}  // namespace vellumar
