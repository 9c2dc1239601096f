#pragma once
// The window's stall probe for the benchmarks: a thread posts a time-stamped event to the window's
// thread and waits until it is handled before it posts the next; the longest wait between begin()
// and end() is the longest time the window could not answer.
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vellumar::bench {

class StallProbe : public QObject {
 public:
  StallProbe() {
    thread_ = std::thread([this] { loop(); });
  }
  ~StallProbe() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // Starts a new measurement; end() gives its longest stall in milliseconds.
  void begin() { longest_.store(0); }
  double end() const { return static_cast<double>(longest_.load()) / 1000.0; }
  // Turns the event loop until two more probes were handled: the one waiting now (posted during
  // the action, perhaps behind its last long event) and one posted after it. Without this an
  // action whose last event outlasts the settling tail would end its measurement before that
  // probe is handled, and its stall would go uncounted.
  void drain() const {
    const uint64_t seen = handledCount_.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (handledCount_.load() < seen + 2 && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() != kProbe) return QObject::event(e);
    const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - sent_).count();
    int64_t seen = longest_.load();
    while (waited > seen && !longest_.compare_exchange_weak(seen, waited)) {
    }
    ++handledCount_;
    {
      std::lock_guard lock(mutex_);
      handled_ = true;
    }
    wake_.notify_all();
    return true;
  }

 private:
  static inline const QEvent::Type kProbe = static_cast<QEvent::Type>(QEvent::registerEventType());
  void loop() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      handled_ = false;
      sent_ = std::chrono::steady_clock::now();
      QCoreApplication::postEvent(this, new QEvent(kProbe));
      wake_.wait(lock, [this] { return handled_ || stop_; });
      wake_.wait_for(lock, std::chrono::milliseconds(1), [this] { return stop_; });
    }
  }
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool handled_ = false;
  bool stop_ = false;
  std::chrono::steady_clock::time_point sent_;
  std::atomic<int64_t> longest_{0};  // microseconds
  std::atomic<uint64_t> handledCount_{0};
};

}  // namespace vellumar::bench
