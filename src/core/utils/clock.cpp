/*
 * Supplies the current time in epoch milliseconds, taken from a replaceable source guarded by one
 * mutex, or else from the system clock. ScopedFixedClock installs a source that reads its shared
 * atomic, so set and advance move what nowMs and now return until its destructor clears the
 * source.
 */
#include "core/utils/clock.h"

#include <chrono>
#include <mutex>

namespace vellumar::clock {

namespace {
std::mutex gMutex;
std::function<int64_t()> gSource;
}  // namespace

int64_t nowMs() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gSource) return gSource();
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

DateTime now() { return DateTime::fromMs(nowMs()); }

void setClockForTesting(std::function<int64_t()> msSource) {
  std::lock_guard<std::mutex> lock(gMutex);
  gSource = std::move(msSource);
}

ScopedFixedClock::ScopedFixedClock(int64_t ms) : ms_(std::make_shared<std::atomic<int64_t>>(ms)) {
  auto p = ms_;
  // The installed source holds its own copy of the shared pointer, so the atomic stays alive for
  // as long as the source is installed.
  setClockForTesting([p] { return p->load(); });
}

ScopedFixedClock::~ScopedFixedClock() { setClockForTesting(nullptr); }

void ScopedFixedClock::set(int64_t ms) { ms_->store(ms); }

void ScopedFixedClock::advance(int64_t ms) { ms_->fetch_add(ms); }

}  // namespace vellumar::clock
