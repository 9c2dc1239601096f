#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "features/ai_advisor/data/live_replies.h"
#include "features/ai_advisor/owner_loop.h"

namespace vellumar {
namespace {

using namespace std::chrono_literals;

TEST(LiveRepliesTest, TextsGrowPerFragmentAndEachChangeIsANewMap) {
  LiveReplies live;
  const auto empty = live.texts();
  EXPECT_TRUE(empty->empty());
  live.registerReply(7, [] {});
  EXPECT_TRUE(live.isRunning(7));
  EXPECT_FALSE(live.isRunning(8));
  EXPECT_EQ(live.texts()->count(7), 0u) << "in the map from the first fragment on";
  live.append(7, "你好");
  const auto first = live.texts();
  live.append(7, "，世界");
  EXPECT_EQ(first->at(7), "你好") << "a published map never changes";
  EXPECT_EQ(live.texts()->at(7), "你好，世界");
  live.unregister(7);
  EXPECT_FALSE(live.isRunning(7));
  EXPECT_EQ(live.texts()->at(7), "你好，世界");
  live.dropText(7);
  EXPECT_TRUE(live.texts()->empty());
}

TEST(LiveRepliesTest, AnUnsavedTextStaysUntilTheNextReply) {
  LiveReplies live;
  live.registerReply(3, [] {});
  live.append(3, "没存上的回复");
  live.unregister(3);
  live.keepUnsaved(3);
  EXPECT_TRUE(live.isUnsaved(3));
  EXPECT_EQ(live.texts()->at(3), "没存上的回复");
  live.registerReply(3, [] {});
  EXPECT_FALSE(live.isUnsaved(3));
  EXPECT_EQ(live.texts()->count(3), 0u);
}

TEST(LiveRepliesTest, StopCancelsThenCallsBack) {
  LiveReplies live;
  std::vector<std::string> calls;
  live.setStopCallback([&](int64_t id) { calls.push_back("callback " + std::to_string(id)); });
  live.stop(1);  // nothing runs: nothing happens
  EXPECT_TRUE(calls.empty());
  live.registerReply(1, [&] { calls.push_back("cancel"); });
  live.stop(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"cancel", "callback 1"}));
}

// The window's side: a listener on a reply's thread only posts; the owner thread reads the texts.
TEST(LiveRepliesTest, ListenersAreMarshalledToTheOwnerThread) {
  LiveReplies live;
  testing::OwnerLoop owner;
  OwnerThread post = owner.thread();
  std::atomic<int> calls{0};
  std::vector<std::string> seen;  // on the owner thread only
  const std::thread::id ownerId = std::this_thread::get_id();
  auto sub = live.listen([&] {
    ++calls;
    post(0ms, [&] {
      EXPECT_EQ(std::this_thread::get_id(), ownerId);
      const auto texts = live.texts();
      seen.push_back(texts->count(5) ? texts->at(5).str() : "");
    });
  });
  live.registerReply(5, [] {});
  std::thread reply([&] {
    for (const char* part : {"一", "二", "三"}) live.append(5, part);
  });
  reply.join();
  ASSERT_TRUE(owner.runUntil([&] { return seen.size() == 4; }));
  EXPECT_EQ(seen.back(), "一二三");
  EXPECT_EQ(calls.load(), 4);

  sub.reset();
  live.append(5, "四");
  EXPECT_EQ(calls.load(), 4) << "no call after the subscription ended";
}

TEST(LiveRepliesTest, ResettingASubscriptionWaitsForACallInProgress) {
  LiveReplies live;
  std::atomic<bool> inCall{false}, callEnded{false};
  auto sub = live.listen([&] {
    inCall = true;
    std::this_thread::sleep_for(50ms);
    callEnded = true;
  });
  std::thread reply([&] { live.append(1, "x"); });
  while (!inCall) std::this_thread::yield();
  sub.reset();
  EXPECT_TRUE(callEnded.load());
  reply.join();
}

// A reply grows by a settled piece and a rest at the cost of the piece: the settled start is shared,
// not copied, by every published map, each of which still reads the text it had; a reader takes
// only what follows what it has shown.
TEST(LiveRepliesTest, ASettledStartGrowsInPlaceAndEachMapKeepsItsText) {
  LiveReplies live;
  live.registerReply(4, [] {});
  live.grow(4, "第一段\n\n", "sk-");
  const auto first = live.texts();
  live.grow(4, "***，第二段", "");
  const auto second = live.texts();
  live.grow(4, "", "半句");
  EXPECT_EQ(first->at(4), "第一段\n\nsk-") << "a published map never changes";
  EXPECT_EQ(second->at(4), "第一段\n\n***，第二段");
  const LiveText now = live.texts()->at(4);
  EXPECT_EQ(now, "第一段\n\n***，第二段半句");
  EXPECT_TRUE(now.continues(first->at(4)));
  EXPECT_EQ(now.from(first->at(4).settledSize()), "***，第二段半句") << "what is new since the first";
  EXPECT_EQ(now.settledSize(), std::string("第一段\n\n***，第二段").size());

  // Shown afresh (the unsaved text of a failed save): not a continuation of what was shown.
  live.show(4, "另一段");
  EXPECT_FALSE(live.texts()->at(4).continues(now));
  live.grow(4, "，接着", "");
  EXPECT_EQ(live.texts()->at(4), "另一段，接着");
  EXPECT_EQ(now, "第一段\n\n***，第二段半句");
}

}  // namespace
}  // namespace vellumar
