#include <gtest/gtest.h>

#include <stdexcept>

#include "app/startup_tasks.h"
#include "core/errors.h"

namespace vellumar {
namespace {

TEST(StartupTasksTest, CleanStartHasNoMessages) {
  std::vector<std::string> ran;
  std::vector<StartupTask> tasks = {
      {"甲", [&]() -> std::optional<std::string> { ran.push_back("甲"); return std::nullopt; }},
      {"乙", [&]() -> std::optional<std::string> { ran.push_back("乙"); return std::nullopt; }},
  };
  EXPECT_TRUE(runGuardedTasks(tasks, false, "").empty());
  EXPECT_EQ(ran, (std::vector<std::string>{"甲", "乙"}));
}

TEST(StartupTasksTest, AFailingTaskBecomesAMessageAndTheNextStillRuns) {
  bool lastRan = false;
  std::vector<StartupTask> tasks = {
      {"自动备份", []() -> std::optional<std::string> { throw StateError("磁盘已满"); }},
      {"补记周期流水", []() -> std::optional<std::string> { return "已自动补记 3 笔周期流水"; }},
      {"记录资产历史", [&]() -> std::optional<std::string> {
         lastRan = true;
         throw std::runtime_error("boom");
       }},
  };
  const auto messages = runGuardedTasks(tasks, true, "已迁移旧版数据");
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0], kRestoredNotice);
  EXPECT_EQ(messages[1], "已迁移旧版数据");
  EXPECT_EQ(messages[2], "自动备份失败：磁盘已满");
  EXPECT_EQ(messages[3], "已自动补记 3 笔周期流水");
  EXPECT_EQ(messages[4], "记录资产历史失败：boom");
  EXPECT_TRUE(lastRan);
}

TEST(StartupTasksTest, RestoreNoticeComesFirst) {
  const auto messages = runGuardedTasks({}, true, "");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "已从备份恢复数据，原数据库已改名保留在数据目录");
}

}  // namespace
}  // namespace vellumar
