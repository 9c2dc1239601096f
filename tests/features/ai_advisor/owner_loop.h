#pragma once
// The owner thread of the advice service in tests: the test's own thread, which runs the posted
// tasks (at their due time) while it waits for a condition.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

#include "features/ai_advisor/data/advice_service.h"

namespace vellumar::testing {

class OwnerLoop {
 public:
  using Clock = std::chrono::steady_clock;

  OwnerThread thread() {
    return [this](std::chrono::milliseconds delay, std::function<void()> task) {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.emplace(Clock::now() + delay, std::move(task));
      cv_.notify_all();
    };
  }

  // Runs due tasks on this thread until `done` holds; false when the limit passes first.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      runDue(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Runs what falls due within `span`.
  void runFor(std::chrono::milliseconds span) {
    const auto until = Clock::now() + span;
    while (Clock::now() < until) runDue(std::chrono::milliseconds(10));
  }

  std::size_t queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
  }

 private:
  void runDue(std::chrono::milliseconds wait) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      auto next = Clock::now() + wait;
      if (!tasks_.empty() && tasks_.begin()->first < next) next = tasks_.begin()->first;
      cv_.wait_until(lock, next, [&] { return !tasks_.empty() && tasks_.begin()->first <= Clock::now(); });
      if (tasks_.empty() || tasks_.begin()->first > Clock::now()) return;
      task = std::move(tasks_.begin()->second);
      tasks_.erase(tasks_.begin());
    }
    task();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<Clock::time_point, std::function<void()>> tasks_;
};

}  // namespace vellumar::testing
