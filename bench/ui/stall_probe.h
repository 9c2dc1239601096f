#pragma once
// The window's stall probe for the benchmarks: a thread posts a time-stamped event to the window's
// thread and waits until it is handled before it posts the next; the longest wait between begin()
// and end() is the longest time the window could not answer. Beside each wait the probe reads the
// CPU time the window's thread spent in it: on a loaded machine the wall time grows with the queue
// for a processor, the CPU time does not, so the two together tell the window's own cost from the
// machine's.
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <time.h>

namespace vellumar::bench {

class StallProbe : public QObject {
 public:
  // Made on the window's thread, whose CPU clock it reads.
  StallProbe() {
    if (pthread_getcpuclockid(pthread_self(), &windowClock_) != 0) windowClock_ = CLOCK_THREAD_CPUTIME_ID;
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
  void begin() {
    std::lock_guard lock(figures_);
    longest_.store(0);
    longestCpu_ = 0;
    mostCpu_ = 0;
  }
  double end() const { return static_cast<double>(longest_.load()) / 1000.0; }
  // The window thread's CPU time during the longest stall since begin().
  double endCpu() const {
    std::lock_guard lock(figures_);
    return static_cast<double>(longestCpu_) / 1000.0;
  }
  // The most CPU time the window's thread spent in any one stall since begin() (on a loaded machine
  // the stall that held the window longest by the clock need not be the one that cost it most).
  double mostCpu() const {
    std::lock_guard lock(figures_);
    return static_cast<double>(mostCpu_) / 1000.0;
  }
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
    const int64_t cpu = (cpuNow(CLOCK_THREAD_CPUTIME_ID) - sentCpu_.load()) / 1000;
    {
      std::lock_guard lock(figures_);
      if (waited > longest_.load()) {
        longest_.store(waited);
        longestCpu_ = cpu;
      }
      mostCpu_ = std::max(mostCpu_, cpu);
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
      sentCpu_.store(cpuNow(windowClock_));
      sent_ = std::chrono::steady_clock::now();
      QCoreApplication::postEvent(this, new QEvent(kProbe));
      wake_.wait(lock, [this] { return handled_ || stop_; });
      wake_.wait_for(lock, std::chrono::milliseconds(1), [this] { return stop_; });
    }
  }
  // Nanoseconds of CPU time on `clock`.
  static int64_t cpuNow(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
  }
  clockid_t windowClock_{};
  std::thread thread_;
  std::mutex mutex_;
  mutable std::mutex figures_;
  std::condition_variable wake_;
  bool handled_ = false;
  bool stop_ = false;
  std::chrono::steady_clock::time_point sent_;
  std::atomic<int64_t> sentCpu_{0};  // the window thread's CPU time when the probe was posted, ns
  std::atomic<int64_t> longest_{0};  // microseconds
  int64_t longestCpu_ = 0;           // microseconds, of the longest stall
  int64_t mostCpu_ = 0;              // microseconds
  std::atomic<uint64_t> handledCount_{0};
};

}  // namespace vellumar::bench
