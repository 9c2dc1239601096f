#pragma once
// Listens to a reply stream on a thread of its own from construction on, as a consumer off the
// test's thread would; handlers run on that thread.
//
//   LlmSubscription reply(stream, {.onEvent = [&](const LlmEvent& e) { ... }, .onDone = [&] { ... }});
//   reply.cancel();   // aborts the reply and waits: no handler runs after this returns
#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "features/ai_advisor/data/llm_client.h"

namespace vellumar::testing {

class LlmSubscription {
 public:
  LlmSubscription(std::shared_ptr<LlmStream> stream, LlmHandlers handlers) : stream_(std::move(stream)) {
    thread_ = std::thread([running = running_, stream = stream_, handlers = std::move(handlers)] {
      try {
        stream->listen(handlers);
      } catch (const std::exception& e) {
        std::cerr << "vellumar: a reply handler failed: " << e.what() << '\n';
      } catch (...) {
        std::cerr << "vellumar: a reply handler failed\n";
      }
      *running = false;
    });
  }
  // Cancels and waits, unless the reply has ended already.
  ~LlmSubscription() { cancel(); }
  LlmSubscription(const LlmSubscription&) = delete;
  LlmSubscription& operator=(const LlmSubscription&) = delete;

  void cancel() {
    stream_->cancel();
    join();
  }
  // Waits until the reply has ended (done, failed or cancelled).
  void wait() { join(); }
  bool isRunning() const { return running_->load(); }

 private:
  void join() {
    std::lock_guard<std::mutex> lock(joining_);
    if (!thread_.joinable()) return;
    // A handler that drops or stops its own subscription cannot wait for itself.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  std::shared_ptr<LlmStream> stream_;
  // Shared with the thread, which may outlive a subscription dropped by its own handler.
  std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(true);
  std::thread thread_;
  std::mutex joining_;
};

}  // namespace vellumar::testing
