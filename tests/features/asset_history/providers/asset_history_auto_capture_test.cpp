#include "features/asset_history/providers/asset_history_auto_capture.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "support/window_state.h"
#include "app/startup_tasks.h"
#include "core/utils/clock.h"
#include "support/ledger_fixture.h"
#include "features/recurring/recurring_test_support.h"
#include "support/manual_timer.h"
#include "support/test_env.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using namespace std::chrono_literals;

class AutoCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    ledgerId = state->get(currentLedgerProvider)->value()->id;
    cash = testing::insertAccount(testing::stateDb(*state), ledgerId, {"现金", AccountKind::cash, 100});
  }
  void TearDown() override { state.reset(); }

  std::optional<int64_t> storedNet() {
    return testing::stateDb(*state).queryInt("SELECT \"net_minor\" FROM \"asset_daily\" WHERE \"ledger_id\" = ?", ledgerId);
  }
  void setBalance(int64_t minor) {
    testing::stateDb(*state).transaction([&] { testing::stateDb(*state).setAccountBalance(cash, minor); });
    state->flushChanges();
  }
  // A capture over a manual timer: the test moves the time.
  std::unique_ptr<AssetHistoryAutoCapture> makeCapture(std::chrono::milliseconds delay, QObject* owner = nullptr) {
    auto timer = std::make_unique<testing::ManualTimer>();
    clockOf = timer.get();
    return std::make_unique<AssetHistoryAutoCapture>(*state, owner, delay, std::move(timer));
  }
  testing::ManualTimer* clockOf = nullptr;

  testing::ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2026, 12, 14, 10)};
  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  int64_t ledgerId = 0, cash = 0;
};

TEST_F(AutoCaptureTest, ABurstOfBalanceChangesGivesOneCaptureAfterTheLast) {
  auto capture = makeCapture(150ms);
  for (int64_t v : {200, 300, 400, 500, 600}) {
    setBalance(v);
    clockOf->advance(40ms);  // each change restarts the delay before it expires
  }
  EXPECT_EQ(capture->captures(), 0);
  EXPECT_FALSE(storedNet());
  clockOf->advance(109ms);
  EXPECT_EQ(capture->captures(), 0);
  clockOf->advance(1ms);
  EXPECT_EQ(capture->captures(), 1);
  state->settleWrites();  // the capture runs on a worker
  EXPECT_EQ(storedNet(), 600);
  clockOf->advance(300ms);
  EXPECT_EQ(capture->captures(), 1);

  // A change of the exchange-rate table counts too.
  FxRepository(testing::stateDb(*state)).upsert("USD", "7.1");
  state->flushChanges();
  clockOf->advance(150ms);
  EXPECT_EQ(capture->captures(), 2);
}

TEST_F(AutoCaptureTest, TheStartUpAloneGivesNone) {
  auto capture = makeCapture(50ms);
  // The start-up tasks write the history but change no account and no rate.
  EXPECT_TRUE(runGuardedTasks(startupTasks(*state, testing::stateDb(*state)), false, "").empty());
  state->flushChanges();
  EXPECT_EQ(storedNet(), 100);
  EXPECT_FALSE(clockOf->active());
  clockOf->advance(250ms);
  EXPECT_EQ(capture->captures(), 0);
}

TEST_F(AutoCaptureTest, GoneWithItsOwnerBeforeThePendingDelayEnds) {
  auto* owner = new QObject;
  auto capture = makeCapture(50ms, owner);
  auto* timer = clockOf;
  setBalance(700);
  EXPECT_TRUE(timer->active());
  // Owned by `owner` (the shell): the capture and its pending delay go with it.
  QPointer<AssetHistoryAutoCapture> watch(capture.release());
  delete owner;
  EXPECT_TRUE(watch.isNull());
  // Whatever was posted or deferred runs now; no wall-clock wait is needed with the manual timer.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  EXPECT_FALSE(storedNet());
}

TEST_F(AutoCaptureTest, StartUpTasksBookDueRulesAndRecordEveryLedger) {
  const int64_t other = db::insert(testing::stateDb(*state), LedgersCompanion().set(&Ledger::name, "旅行"));
  const int64_t meals = testing::categoryIdByName(testing::stateDb(*state), ledgerId, "三餐");
  const RecurringDraft d = testing::expenseRule("饭卡", 10, 1, "2026-10", meals, cash);
  RecurringRepository(testing::stateDb(*state)).add(ledgerId, d);

  const auto messages = runGuardedTasks(startupTasks(*state, testing::stateDb(*state)), false, "");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "已自动补记 3 笔周期流水");
  EXPECT_EQ(storedNet(), 100 - 30);
  EXPECT_EQ(testing::stateDb(*state).queryInt("SELECT count(*) FROM \"asset_daily\" WHERE \"ledger_id\" = ?", other), 1);
  EXPECT_TRUE(runGuardedTasks(startupTasks(*state, testing::stateDb(*state)), false, "").empty());  // nothing due any more
}

}  // namespace
}  // namespace vellumar
