// The window's reading of the agent-write marker: the mark it shows, and which reads refresh.
#include "mcp/data/ai_write_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/storage/regular_file.h"
#include "core/utils/clock.h"
#include "support/test_env.h"

namespace vellumar::mcp {
namespace {

namespace fs = std::filesystem;

void writeRaw(const fs::path& path, const std::string& bytes) {
  // Replaced by rename, as the server does.
  const fs::path temp = path.string() + ".tmp";
  std::ofstream(temp, std::ios::binary) << bytes;
  fs::rename(temp, path);
}

TEST(AiWriteMark, FromTheMarkersFields) {
  testing::ScopedTz tz("Asia/Shanghai");
  EXPECT_EQ(aiWriteMarkOf(std::nullopt), std::nullopt);
  EXPECT_EQ(aiWriteMarkOf(Json::object()), std::nullopt);
  EXPECT_EQ(aiWriteMarkOf(Json::parse(R"({"time":"1772672823","op":"add_trade","id":1})")), std::nullopt);
  EXPECT_EQ(aiWriteMarkOf(Json::parse(R"({"time":1772672823.5,"op":"add_trade","id":1})")), std::nullopt);
  EXPECT_EQ(aiWriteMarkOf(Json::parse(R"({"time":18446744073709551615,"op":"x"})")), std::nullopt);

  const auto mark = aiWriteMarkOf(Json::parse(R"({"time":1772672823,"op":"add_trade","id":42})"));
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->time, DateTime::local(2026, 3, 5, 9, 7, 3));
  EXPECT_EQ(mark->op, "add_trade");
  EXPECT_EQ(mark->id, 42);
  EXPECT_EQ(aiWriteLabel(*mark), "AI 写入 09:07");
  EXPECT_EQ(aiWriteTooltip(*mark), "AI 最近写入：add_trade（2026-03-05 09:07）");

  const auto other = aiWriteMarkOf(Json::parse(R"({"time":0,"id":"EUR"})"));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->op, "null");
  EXPECT_EQ(other->id, "EUR");
  EXPECT_EQ(aiWriteLabel(*other), "AI 写入 08:00");
  EXPECT_EQ(aiWriteMarkOf(Json::parse(R"({"time":1,"op":7})"))->op, "7");
  EXPECT_EQ(aiWriteMarkOf(Json::parse(R"({"time":1,"op":"x"})"))->id, nullptr);
}

class AiWriteMarkerPollTest : public ::testing::Test {
 protected:
  fs::path marker() const { return dir / kMarkerName; }

  testing::ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock now{DateTime::local(2026, 3, 5, 9, 7, 3)};
  testing::TempDir dir;
  AiWriteMarkerPoll poll{dir.str()};
};

TEST_F(AiWriteMarkerPollTest, NoMarkerShowsNothingAndRefreshesNothing) {
  auto step = poll.poll();
  EXPECT_TRUE(step.passes);
  EXPECT_FALSE(step.refresh);
  EXPECT_EQ(step.mark, std::nullopt);
  EXPECT_FALSE(poll.poll().passes);
}

TEST_F(AiWriteMarkerPollTest, AMarkerAtStartIsShownWithoutARefreshAndEveryLaterWriteRefreshes) {
  writeMarker(dir.str(), "add_transaction", 7);
  auto step = poll.poll();
  EXPECT_TRUE(step.passes);
  EXPECT_FALSE(step.refresh);
  ASSERT_TRUE(step.mark);
  EXPECT_EQ(step.mark->op, "add_transaction");
  EXPECT_FALSE(poll.poll().passes);

  // Two writes within the same second, of the very same operation on the same row: both pass.
  for (int i = 0; i < 2; ++i) {
    writeMarker(dir.str(), "update_action", 3);
    step = poll.poll();
    EXPECT_TRUE(step.passes) << i;
    EXPECT_TRUE(step.refresh) << i;
    ASSERT_TRUE(step.mark);
    EXPECT_EQ(step.mark->op, "update_action");
    EXPECT_FALSE(poll.poll().passes);
  }

  // The marker going away hides the badge and refreshes nothing.
  fs::remove(marker());
  step = poll.poll();
  EXPECT_TRUE(step.passes);
  EXPECT_FALSE(step.refresh);
  EXPECT_EQ(step.mark, std::nullopt);
}

TEST_F(AiWriteMarkerPollTest, AMarkerWhoseTimeIsTextShowsNothingButStillRefreshes) {
  EXPECT_FALSE(poll.poll().refresh);
  writeRaw(marker(), R"({"time":"yesterday","op":"add_trade","id":1})");
  const auto step = poll.poll();
  EXPECT_TRUE(step.passes);
  EXPECT_TRUE(step.refresh);
  EXPECT_EQ(step.mark, std::nullopt);
}

TEST_F(AiWriteMarkerPollTest, AnUnusableMarkerCountsAsNone) {
  writeMarker(dir.str(), "add_trade", 1);
  EXPECT_TRUE(poll.poll().mark);
  for (const std::string bytes : {"[1,2]", "{broken", "\xff\xfe"}) {
    writeRaw(marker(), bytes);
    const auto step = poll.poll();
    EXPECT_FALSE(step.refresh) << bytes;
    EXPECT_EQ(step.mark, std::nullopt) << bytes;
  }
  // Unusable and missing are the same: nothing passes between them.
  fs::remove(marker());
  EXPECT_FALSE(poll.poll().passes);
}

TEST_F(AiWriteMarkerPollTest, AReadErrorThrowsAndTheNextGoodReadComparesWithTheLastGoodOne) {
  writeMarker(dir.str(), "add_trade", 1);
  ASSERT_TRUE(poll.poll().mark);
  fs::remove(marker());
  fs::create_directory(marker());  // no file: refused before it is opened
  EXPECT_THROW(poll.poll(), NotRegularFileError);
  fs::remove(marker());
  writeMarker(dir.str(), "delete_action", 2);
  const auto step = poll.poll();
  EXPECT_TRUE(step.refresh);
  EXPECT_EQ(step.mark->op, "delete_action");
}

// Whatever else is planted under the marker's name is refused at once, never opened or read past
// its bound: a FIFO (an open for reading would wait for a writer for ever), a link to /dev/zero (a
// read without end), a file far larger than any marker. The next good marker goes on from the last
// good one.
TEST_F(AiWriteMarkerPollTest, WhatIsNoMarkerFileIsRefusedUnreadAndTheNextGoodReadGoesOn) {
  writeMarker(dir.str(), "add_trade", 1);
  ASSERT_TRUE(poll.poll().mark);
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string refusal;
  };
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(marker().c_str(), 0600), 0); },
       "不是普通文件（命名管道）：" + marker().string()},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", marker()); },
       "不是普通文件（设备文件）：" + marker().string()},
      {"a huge file", [&] { writeRaw(marker(), R"({"time":1,"op":")" + std::string(100000, 'x') + R"("})"); },
       "文件过大（超过 65536 字节）：" + marker().string()},
  };
  int64_t id = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(marker());
    c.plant();
    try {
      poll.poll();
      ADD_FAILURE() << "read";
    } catch (const StateError& e) {
      EXPECT_EQ(std::string(e.what()), c.refusal);
    }
    fs::remove(marker());
    writeMarker(dir.str(), "delete_action", id);
    const auto step = poll.poll();
    EXPECT_TRUE(step.refresh);
    ASSERT_TRUE(step.mark);
    EXPECT_EQ(step.mark->id, id++);
  }
}

}  // namespace
}  // namespace vellumar::mcp
