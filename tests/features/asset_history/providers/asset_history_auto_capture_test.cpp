#include "features/asset_history/providers/asset_history_auto_capture.h"

#include <gtest/gtest.h>

#include <QTest>

#include "app/app_state.h"
#include "app/startup_tasks.h"
#include "core/utils/clock.h"
#include "support/ledger_fixture.h"
#include "features/recurring/recurring_test_support.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using namespace std::chrono_literals;

class AutoCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    ledgerId = state->currentLedgerProvider()->value()->id;
    cash = testing::insertAccount(state->database(), ledgerId, {"现金", AccountKind::cash, 100});
  }
  void TearDown() override { state.reset(); }

  std::optional<int64_t> storedNet() {
    return state->database().queryInt("SELECT \"net_minor\" FROM \"asset_daily\" WHERE \"ledger_id\" = ?", ledgerId);
  }
  void setBalance(int64_t minor) {
    state->database().transaction([&] { state->database().setAccountBalance(cash, minor); });
  }

  testing::ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2026, 12, 14, 10)};
  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  int64_t ledgerId = 0, cash = 0;
};

TEST_F(AutoCaptureTest, ABurstOfBalanceChangesGivesOneCaptureAfterTheLast) {
  AssetHistoryAutoCapture capture(*state, nullptr, 150ms);
  for (int64_t v : {200, 300, 400, 500, 600}) {
    setBalance(v);
    QTest::qWait(40);  // each change restarts the delay before it expires
  }
  EXPECT_EQ(capture.captures(), 0);
  EXPECT_FALSE(storedNet());
  EXPECT_TRUE(QTest::qWaitFor([&] { return capture.captures() == 1; }, 3000));
  EXPECT_EQ(storedNet(), 600);
  QTest::qWait(300);
  EXPECT_EQ(capture.captures(), 1);

  // A change of the exchange-rate table counts too.
  state->fx().upsert("USD", "7.1");
  EXPECT_TRUE(QTest::qWaitFor([&] { return capture.captures() == 2; }, 3000));
}

TEST_F(AutoCaptureTest, TheStartUpAloneGivesNone) {
  AssetHistoryAutoCapture capture(*state, nullptr, 50ms);
  // The start-up tasks write the history but change no account and no rate.
  EXPECT_TRUE(runGuardedTasks(startupTasks(*state), false, "").empty());
  EXPECT_EQ(storedNet(), 100);
  QTest::qWait(250);
  EXPECT_EQ(capture.captures(), 0);
}

TEST_F(AutoCaptureTest, GoneWithItsOwnerBeforeThePendingDelayEnds) {
  auto* owner = new QObject;
  auto* capture = new AssetHistoryAutoCapture(*state, owner, 50ms);
  (void)capture;
  setBalance(700);
  delete owner;
  QTest::qWait(200);
  EXPECT_FALSE(storedNet());
}

TEST_F(AutoCaptureTest, StartUpTasksBookDueRulesAndRecordEveryLedger) {
  const int64_t other = db::insert(state->database(), LedgersCompanion().set(&Ledger::name, "旅行"));
  const int64_t meals = testing::categoryIdByName(state->database(), ledgerId, "三餐");
  const RecurringDraft d = testing::expenseRule("饭卡", 10, 1, "2026-10", meals, cash);
  state->recurring().add(ledgerId, d);

  const auto messages = runGuardedTasks(startupTasks(*state), false, "");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "已自动补记 3 笔周期流水");
  EXPECT_EQ(storedNet(), 100 - 30);
  EXPECT_EQ(state->database().queryInt("SELECT count(*) FROM \"asset_daily\" WHERE \"ledger_id\" = ?", other), 1);
  EXPECT_TRUE(runGuardedTasks(startupTasks(*state), false, "").empty());  // nothing due any more
}

}  // namespace
}  // namespace vellumar
