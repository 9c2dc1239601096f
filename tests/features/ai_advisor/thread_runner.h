#pragma once
// The advice service's jobs in tests without a window: each on a thread of its own with a
// connection of its own to the ledger file (as the window's background work runs them), its end
// posted to the test's owner loop. cancelAll() is what the window's closing does; the runner joins
// its threads when it goes.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/db/app_database.h"
#include "features/ai_advisor/data/advice_service.h"
#include "features/ai_advisor/owner_loop.h"

namespace vellumar::testing {

class ThreadRunner {
 public:
  ThreadRunner(std::string ledgerPath, OwnerLoop& owner) : path_(std::move(ledgerPath)), post_(owner.thread()) {}
  ~ThreadRunner() {
    cancelAll();
    join();
  }
  ThreadRunner(const ThreadRunner&) = delete;
  ThreadRunner& operator=(const ThreadRunner&) = delete;

  AdviceRunner runner() {
    return [this](AdviceJob job, net::CancelToken cancel, std::function<void(std::exception_ptr)> done) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++started_;
      tokens_.push_back(cancel);
      threads_.emplace_back([this, job = std::move(job), cancel, done = std::move(done)] {
        std::exception_ptr failure;
        try {
          auto db = AppDatabase::connect(path_);
          job(*db, cancel);
        } catch (...) {
          failure = std::current_exception();
        }
        ++finished_;
        post_(std::chrono::milliseconds(0), [done, failure] {
          if (done) done(failure);
        });
      });
    };
  }

  // The window closes: every job's token is cancelled.
  void cancelAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& t : tokens_) t.cancel();
  }
  void join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }
  int started() const { return started_.load(); }
  int finished() const { return finished_.load(); }

 private:
  std::string path_;
  OwnerThread post_;
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::vector<net::CancelToken> tokens_;
  std::atomic<int> started_{0};
  std::atomic<int> finished_{0};
};

}  // namespace vellumar::testing
