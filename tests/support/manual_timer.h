#pragma once
// A one-shot timer whose time the test moves: delays are checked without waiting on the clock.
//
//   auto timer = std::make_unique<testing::ManualTimer>();
//   auto* t = timer.get();
//   WatchlistDebounce d(2s, action, nullptr, std::move(timer));
//   d.touch();  t->advance(1999ms);  // not yet
//   t->advance(1ms);                 // fires
#include <chrono>
#include <functional>
#include <optional>

#include "shared/state/one_shot_timer.h"

namespace vellumar::testing {

class ManualTimer : public OneShotTimer {
 public:
  void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
    left_ = delay;
    fire_ = std::move(fire);
    ++starts_;
  }
  void stop() override { left_.reset(); }
  bool active() const override { return left_.has_value(); }

  // Moves time forward; fires (once) when the delay runs out.
  void advance(std::chrono::milliseconds by) {
    if (!left_) return;
    if (by < *left_) {
      *left_ -= by;
      return;
    }
    left_.reset();
    if (auto fire = fire_) fire();
  }
  int starts() const { return starts_; }
  std::optional<std::chrono::milliseconds> left() const { return left_; }

 private:
  std::optional<std::chrono::milliseconds> left_;
  std::function<void()> fire_;
  int starts_ = 0;
};

}  // namespace vellumar::testing
