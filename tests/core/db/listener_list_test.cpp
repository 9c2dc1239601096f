/*
 * Checks that addAndCall passes a new listener the given value at once and then every later call,
 * that resetting the returned handle stops it and empties the list, and that a listener throwing
 * on that first call is not kept.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/db/sqlite.h"

namespace vellumar::db {
namespace {

TEST(ListenerList, AddAndCallHearsTheCurrentValueThenEveryLaterOne) {
  ListenerList<int> list;
  std::vector<int> heard;
  auto sub = list.addAndCall([&](int v) { heard.push_back(v); }, 1);
  EXPECT_EQ(heard, (std::vector<int>{1}));
  EXPECT_EQ(list.size(), 1u);
  list.call(2);
  EXPECT_EQ(heard, (std::vector<int>{1, 2}));
  sub.reset();
  list.call(3);
  EXPECT_EQ(heard, (std::vector<int>{1, 2}));
  EXPECT_TRUE(list.empty());
}

TEST(ListenerList, AListenerThatThrowsOnItsFirstCallIsNotLeftBehind) {
  ListenerList<int> list;
  EXPECT_THROW(list.addAndCall([](int) { throw std::runtime_error("listener failed"); }, 1), std::runtime_error);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace vellumar::db
