/*
 * Tests runGuardedTasks, which runs start-up tasks in order and turns their results into messages,
 * and startupTasks, the real list for a state and its database. A returned string is a message as
 * it stands. A thrown error becomes "<label>失败：<what>", and the tasks after it still run. A
 * restore notice and a migration text come before any task's message. The real list starts with
 * the advisor's preset seeding and its cleanup of interrupted replies, and ends with the recurring
 * postings, the weekly backup and the asset history. Further cases cover a held write lock,
 * replies kept by the last run, the watchlist export and a recurring rule waiting for a rate.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "support/window_state.h"
#include "app/startup_tasks.h"
#include "core/utils/clock.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/ai_advisor/data/kept_replies.h"
#include "shared/state/background_work.h"
#include "features/recurring/recurring_test_support.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"
#include "core/errors.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

TEST(StartupTasksTest, CleanStartHasNoMessages) {
  std::vector<std::string> ran;
  std::vector<StartupTask> tasks = {
      {"甲", [&]() -> std::optional<std::string> { ran.push_back("甲"); return std::nullopt; }},
      {"乙", [&]() -> std::optional<std::string> { ran.push_back("乙"); return std::nullopt; }},
  };
  // With no restore and an empty migration text, tasks that return nothing give no messages, and
  // both run in list order.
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
  // Five messages from three tasks: the restore notice, then the migration text, then one per
  // task. A StateError and a std::runtime_error are both caught and prefixed with their task's
  // label.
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
  // An empty task list still yields the restore notice, and this pins down its text.
  const auto messages = runGuardedTasks({}, true, "");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "已从备份恢复数据，原数据库已改名保留在数据目录");
}

class StartupBackupTest : public ::testing::Test {
 protected:
  void SetUp() override { state = AppState::open((dir / "ledger.sqlite").string(), false); }
  void TearDown() override { state.reset(); }
  // The test binary gives every test a private XDG_DATA_HOME.
  std::filesystem::path backups() const {
    return std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "norrowen/Vellumar/backups";
  }
  int64_t assetDays() { return *testing::stateDb(*state).queryInt("SELECT count(*) FROM asset_daily"); }

  // A fixed zone and clock make the backup's file name and its settings stamp exact: 2026-03-01
  // 09:30:05 local gives "20260301-093005" and "2026-03-01T09:30:05.000".
  testing::ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2026, 3, 1, 9, 30, 5)};
  testing::TempDir dir;
  std::unique_ptr<AppState> state;
};

TEST_F(StartupBackupTest, TheWeeklyBackupRunsBetweenTheRecurringPostingsAndTheAssetHistory) {
  std::vector<std::string> labels;
  for (const auto& task : startupTasks(*state, testing::stateDb(*state))) labels.push_back(task.label);
  // Gives the label's position, or labels.size() when the label is absent, which the next line
  // rules out.
  const auto at = [&](const char* label) { return std::find(labels.begin(), labels.end(), label) - labels.begin(); };
  ASSERT_LT(at("自动备份"), static_cast<long>(labels.size()));
  EXPECT_EQ(at("自动备份"), at("补记周期流水") + 1);
  EXPECT_EQ(at("记录资产历史"), at("自动备份") + 1);

  // A clean run of the real list gives no messages and writes one backup named after the fixed
  // time.
  EXPECT_TRUE(runGuardedTasks(startupTasks(*state, testing::stateDb(*state)), false, "").empty());
  EXPECT_TRUE(std::filesystem::exists(backups() / "ledger-auto-20260301-093005.sqlite"));
  EXPECT_EQ(SettingsRepository(testing::stateDb(*state)).get("last_auto_backup"), "2026-03-01T09:30:05.000");
}

TEST_F(StartupBackupTest, AFailedBackupIsReportedAndTheAssetHistoryStillRecorded) {
  std::filesystem::create_directories(backups().parent_path());
  // A plain file stands where the backups folder must go, so the backup task fails.
  std::ofstream(backups()) << "a file where the folder should be";
  const auto messages = runGuardedTasks(startupTasks(*state, testing::stateDb(*state)), false, "");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("自动备份失败：", 0), 0u) << messages[0];
  // The asset-history task after the backup still records its one day.
  EXPECT_EQ(assetDays(), 1);
  // No stamp is stored for a backup that failed.
  EXPECT_FALSE(SettingsRepository(testing::stateDb(*state)).get("last_auto_backup"));
}

// The advisor's two slots come first: the presets, then the replies cut off by the last run.
TEST(StartupTasksTest, TheAdvisorsTasksSeedPresetsAndEndInterruptedReplies) {
  testing::TempDir dir;
  auto state = AppState::open((dir / "ledger.sqlite").string(), false);
  AdviceRepository archive(testing::stateDb(*state));
  // A new session starts out streaming, as the lock test shows, so the cleanup task has a session
  // to end.
  const int64_t cutOff = archive.createSession(testing::firstLedgerId(testing::stateDb(*state)), "m", "DeepSeek");

  const auto tasks = startupTasks(*state, testing::stateDb(*state));
  ASSERT_GE(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].label, "初始化 AI 模型预设");
  EXPECT_EQ(tasks[1].label, "清理中断的生成");
  EXPECT_TRUE(runGuardedTasks(tasks, false, "").empty());

  // Seeding writes 9 provider presets and records preset version 2.
  EXPECT_EQ(testing::rowCount(testing::stateDb(*state), "ai_providers"), 9);
  EXPECT_EQ(testing::stateDb(*state).queryText("SELECT value FROM app_settings WHERE key = 'preset_version'"), "2");
  EXPECT_EQ(archive.session(cutOff)->state, AdviceState::failed);
  EXPECT_EQ(archive.session(cutOff)->errorText, "生成被中断");

  // A failing seeding is one message and the next task still runs.
  testing::stateDb(*state).exec("DELETE FROM ai_providers; DELETE FROM app_settings WHERE key = 'preset_version';"
                         "CREATE TEMP TRIGGER refuse BEFORE INSERT ON ai_providers BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The temporary trigger makes every provider insert fail with "refused". The one message is the
  // seeding failure, and the cleanup that follows it still marks the new streaming session.
  const int64_t again = archive.createSession(testing::firstLedgerId(testing::stateDb(*state)), "m", "DeepSeek");
  const auto messages = runGuardedTasks(startupTasks(*state, testing::stateDb(*state)), false, "");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "初始化 AI 模型预设失败：refused");
  EXPECT_EQ(archive.session(again)->errorText, "生成被中断");
}

// A start that meets another program's write lock leaves no session "生成中" for the whole run:
// the interrupted mark passes quietly and is tried again until the lock is let go.
TEST(StartupTasksTest, TheInterruptedMarkIsTriedAgainAfterAStartUnderAHeldLock) {
  testing::TempDir dir;
  const std::string path = (dir / "ledger.sqlite").string();
  auto state = AppState::open(path, false);
  AdviceRepository archive(testing::stateDb(*state));
  const int64_t cutOff = archive.createSession(testing::firstLedgerId(testing::stateDb(*state)), "m", "DeepSeek");
  // The window's own tries give up soon, so the other tasks fail quickly while the lock is held.
  sqlite3_busy_timeout(testing::stateDb(*state).handle(), 50);

  // A second connection takes the write lock and holds it until the ROLLBACK below.
  auto other = std::make_unique<db::Database>(path);
  other->exec("BEGIN IMMEDIATE");
  const auto messages = runGuardedTasks(startupTasks(*state, testing::stateDb(*state)), false, "");
  // No message starts with the cleanup's label: under the lock the cleanup fails without a word.
  for (const std::string& m : messages) EXPECT_EQ(m.rfind("清理中断的生成", 0), std::string::npos) << m;
  EXPECT_EQ(archive.session(cutOff)->state, AdviceState::streaming);
  QTest::qWait(300);
  EXPECT_EQ(archive.session(cutOff)->state, AdviceState::streaming) << "the lock is still held";

  other->exec("ROLLBACK");
  other.reset();
  // Polls up to 15 s after the lock is let go, flushing changes each time so the retried mark
  // becomes visible to the read.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        state->flushChanges();
        return archive.session(cutOff)->state == AdviceState::failed;
      },
      15000));
  EXPECT_EQ(archive.session(cutOff)->errorText, "生成被中断");
}

// A reply the last run could not archive (another program held the write lock until the window
// closed) is taken up at the start: its session is not marked interrupted, and it is stored.
TEST(StartupTasksTest, AReplyKeptByTheLastRunIsStoredNotMarkedInterrupted) {
  testing::TempDir dir;
  const std::string path = (dir / "ledger.sqlite").string();
  auto state = AppState::open(path, false);
  AdviceRepository archive(testing::stateDb(*state));
  const int64_t ledger = testing::firstLedgerId(testing::stateDb(*state));
  const int64_t kept = archive.createSession(ledger, "m", "DeepSeek");
  const int64_t cut = archive.createSession(ledger, "m", "DeepSeek");
  // Stores a finished reply for the first session only, in the folder kept for this database path;
  // the second session has nothing kept.
  KeptReplies(KeptReplies::folderFor(path))
      .keep({kept, archive.session(kept)->createdAt, "- [ ] 留下来的回复",
             AdviceState::done, std::nullopt, 1, 2});

  // The start marks only the session without a kept reply as interrupted.
  EXPECT_TRUE(runGuardedTasks(startupTasks(*state, testing::stateDb(*state)), false, "").empty());
  EXPECT_EQ(archive.session(cut)->errorText, "生成被中断");
  EXPECT_NE(archive.session(kept)->errorText, std::optional<std::string>("生成被中断"));
  // The kept reply is stored by background work, so the reads below wait for it to go idle and
  // flush first. Once stored, the reply leaves the kept folder.
  state->background().waitForIdle(true);
  state->flushChanges();
  EXPECT_EQ(archive.session(kept)->state, AdviceState::done);
  ASSERT_EQ(archive.messages(kept).size(), 1u);
  EXPECT_EQ(archive.messages(kept)[0].content, "- [ ] 留下来的回复");
  EXPECT_EQ(archive.actions(kept).size(), 1u);
  EXPECT_TRUE(KeptReplies(KeptReplies::folderFor(path)).all().empty());
}

TEST_F(StartupBackupTest, TheWatchlistExportStartsAfterTheTasksWithoutBeingWaitedFor) {
  FxRepository(testing::stateDb(*state)).setAutoUpdate(false);  // no network in this test
  SettingsRepository(testing::stateDb(*state)).set("watchlist_export", "on");
  // runStartupTasks does not wait for the export: no pass has run when it returns, and one runs
  // within 2 s.
  runStartupTasks(*state, testing::stateDb(*state));
  EXPECT_EQ(watchlistExporter(*state).passes(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return watchlistExporter(*state).passes() == 1; }, 2000));
  // This platform has no iCloud Drive: the pass ends at once and stores nothing.
  EXPECT_EQ(watchlistExporter(*state).writes(), 0);
  // A pass that ends at once records neither an export time nor an error.
  EXPECT_FALSE(SettingsRepository(testing::stateDb(*state)).get("watchlist_last_export_at"));
  EXPECT_FALSE(SettingsRepository(testing::stateDb(*state)).get("watchlist_last_export_error"));
}

// A cross-currency transfer rule without a rate: the start-up message names the rule and the
// currency, and the month stays due.
TEST(StartupTasksTest, ARuleWaitingForARateIsNamed) {
  testing::ScopedTz tz("Asia/Shanghai");
  // On 14 December 2026, both rules, which begin in 2026-12, are due.
  clock::ScopedFixedClock fixed(DateTime::local(2026, 12, 14, 10));
  testing::TempDir dir;
  auto state = AppState::open((dir / "ledger.sqlite").string(), false);
  const int64_t ledgerId = state->get(currentLedgerProvider)->value()->id;
  const int64_t cny = testing::insertAccount(testing::stateDb(*state), ledgerId, {"人民币卡", AccountKind::cash, 100000});
  // Unlike the first account, this one is held in JPY, so the transfer into it needs a CNY–JPY
  // rate, which no step here stores.
  const int64_t jpy = testing::insertAccount(testing::stateDb(*state), ledgerId, {"日元卡", AccountKind::cash, 0, "JPY"});
  const int64_t meals = testing::categoryIdByName(testing::stateDb(*state), ledgerId, "三餐");
  RecurringDraft t = testing::expenseRule("换日元", 10000, 1, "2026-12", meals, cny);
  t.type = TxType::transfer;
  t.categoryId = std::nullopt;
  t.toAccountId = jpy;
  RecurringRepository(testing::stateDb(*state)).add(ledgerId, t);
  RecurringRepository(testing::stateDb(*state)).add(ledgerId, testing::expenseRule("饭卡", 10, 1, "2026-12", meals, cny));

  // Only the 饭卡 rule is posted, hence "1 笔". The transfer rule adds a second line to the same
  // message, naming the rule and the currency.
  const auto messages = runGuardedTasks(startupTasks(*state, testing::stateDb(*state)), false, "");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            "已自动补记 1 笔周期流水\n周期规则「换日元」缺少 JPY 的汇率，到期的月份暂未补记；补上汇率后会补记");
  // Nothing was posted into the JPY account, so the month stays due for that rule.
  EXPECT_EQ(testing::stateDb(*state).queryInt("SELECT count(*) FROM \"transactions\" WHERE \"to_account_id\" = ?", jpy), 0);
}

}  // namespace
}  // namespace vellumar
