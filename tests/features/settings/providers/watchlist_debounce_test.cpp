/*
 * Tests WatchlistDebounce. touch arms or restarts a delay, pending tells whether the action is
 * still due, dispose stops it for good, and the action runs once when the delay runs out. Most
 * tests inject a ManualTimer so time moves only when the test advances it.
 */
#include "features/settings/providers/watchlist_debounce.h"

#include <gtest/gtest.h>

#include <QTest>

#include "support/manual_timer.h"

namespace vellumar {
namespace {

using namespace std::chrono_literals;

// Keeps the timer's raw pointer so the test can advance it after the debounce has taken ownership.
struct Debounced {
  explicit Debounced(std::chrono::milliseconds delay, std::function<void()> action) {
    auto timer = std::make_unique<testing::ManualTimer>();
    clock = timer.get();
    debounce = std::make_unique<WatchlistDebounce>(delay, std::move(action), nullptr, std::move(timer));
  }
  testing::ManualTimer* clock;
  std::unique_ptr<WatchlistDebounce> debounce;
};

TEST(WatchlistDebounce, BurstOfTouchesRunsTheActionOnceAfterTheLast) {
  int runs = 0;
  Debounced d(60ms, [&] { ++runs; });
  for (int i = 0; i < 5; ++i) {
    d.debounce->touch();
    d.clock->advance(40ms);  // each touch restarts the delay before it expires
  }
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(d.debounce->pending());
  // Five touches 40 ms apart each restart the 60 ms delay, so 20 ms remain after the last one.
  EXPECT_EQ(d.clock->left(), 20ms);
  d.clock->advance(19ms);
  EXPECT_EQ(runs, 0);
  d.clock->advance(1ms);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(d.debounce->pending());
  d.clock->advance(1000ms);
  EXPECT_EQ(runs, 1);
}

TEST(WatchlistDebounce, DisposeCancelsThePendingAction) {
  int runs = 0;
  Debounced d(30ms, [&] { ++runs; });
  d.debounce->touch();
  d.debounce->dispose();
  // A touch after dispose arms nothing.
  d.debounce->touch();
  d.clock->advance(90ms);
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(d.debounce->pending());
}

TEST(WatchlistDebounce, ThrowingActionDoesNotEscape) {
  int runs = 0;
  Debounced d(10ms, [&] {
    ++runs;
    throw std::runtime_error("boom");
  });
  d.debounce->touch();
  d.clock->advance(10ms);
  // The exception is swallowed inside the debounce, and the action still ran exactly once.
  EXPECT_EQ(runs, 1);
}

// The window's own timer runs the delay on the event loop.
TEST(WatchlistDebounce, OnTheEventLoopByDefault) {
  int runs = 0;
  WatchlistDebounce d(1ms, [&] { ++runs; });
  d.touch();
  EXPECT_TRUE(d.pending());
  // qWaitFor spins the event loop for up to 2000 ms until the real timer has fired.
  EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 2000));
}

}  // namespace
}  // namespace vellumar
