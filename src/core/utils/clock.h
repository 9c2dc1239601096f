#pragma once
// The one clock of the core. Tests fix it with setClockForTesting; everything else calls now().
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>

#include "core/utils/date_time.h"

namespace vellumar::clock {

// Milliseconds since the Unix epoch.
int64_t nowMs();
// The current instant as a local date-time.
DateTime now();

// Replaces the clock (nullptr restores the system clock).
void setClockForTesting(std::function<int64_t()> msSource);

// Restores the system clock when it goes out of scope.
class ScopedFixedClock {
 public:
  explicit ScopedFixedClock(int64_t ms);
  explicit ScopedFixedClock(const DateTime& at) : ScopedFixedClock(at.ms) {}
  ~ScopedFixedClock();
  void set(int64_t ms);
  void advance(int64_t ms);

 private:
  std::shared_ptr<std::atomic<int64_t>> ms_;
};

}  // namespace vellumar::clock
