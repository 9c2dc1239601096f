#include "features/settings/providers/watchlist_debounce.h"

#include <QTest>
#include <gtest/gtest.h>

namespace vellumar {
namespace {

using namespace std::chrono_literals;

TEST(WatchlistDebounce, BurstOfTouchesRunsTheActionOnceAfterTheLast) {
  int runs = 0;
  WatchlistDebounce d(60ms, [&] { ++runs; });
  for (int i = 0; i < 5; ++i) {
    d.touch();
    QTest::qWait(20);  // each touch restarts the delay before it expires
  }
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(d.pending());
  EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 2000));
  QTest::qWait(120);
  EXPECT_EQ(runs, 1);
}

TEST(WatchlistDebounce, DisposeCancelsThePendingAction) {
  int runs = 0;
  WatchlistDebounce d(30ms, [&] { ++runs; });
  d.touch();
  d.dispose();
  d.touch();
  QTest::qWait(90);
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(d.pending());
}

TEST(WatchlistDebounce, ThrowingActionDoesNotEscape) {
  int runs = 0;
  WatchlistDebounce d(10ms, [&] {
    ++runs;
    throw std::runtime_error("boom");
  });
  d.touch();
  QTest::qWait(60);
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace vellumar
