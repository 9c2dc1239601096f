// The window's one service for long work: a worker with its own connection, the tables it wrote
// replayed on the window's connection, failures through runWithToast, cancellation, joining.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <thread>

#include "core/db/row_edit.h"
#include "core/errors.h"
#include "core/db/settings_repository.h"
#include "shared/widgets/feedback.h"
#include "support/test_env.h"
#include "support/ledger_fixture.h"
#include "support/window_state.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

class BackgroundWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    window.resize(600, 400);
    window.show();
  }
  void TearDown() override { state.reset(); }

  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  QWidget window;
};

TEST_F(BackgroundWorkTest, FailuresAreToastedOnTheWindowsThread) {
  std::optional<bool> outcome;
  std::thread::id workerId;
  state->background().run(
      [&](JobContext&) {
        workerId = std::this_thread::get_id();
        throw StateError("备份失败：磁盘已满");
      },
      JobOptions{.context = &window}, [&](bool ok) { outcome = ok; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
  EXPECT_FALSE(*outcome);
  EXPECT_NE(workerId, std::this_thread::get_id());
  EXPECT_EQ(visibleToastText(&window).value_or(""), QStringLiteral("备份失败：磁盘已满"));

  outcome.reset();
  state->background().run([](JobContext&) {}, JobOptions{.context = &window, .success = QStringLiteral("已备份")},
                          [&](bool ok) { outcome = ok; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
  EXPECT_TRUE(*outcome);
  EXPECT_EQ(visibleToastText(&window).value_or(""), QStringLiteral("已备份"));
}

TEST_F(BackgroundWorkTest, WhatTheWorkerWroteReachesTheWindowsProviders) {
  auto* accounts = state->get(accountsProvider);
  ASSERT_TRUE(accounts->hasData());
  EXPECT_TRUE(accounts->value()->empty());
  const int64_t ledger = state->get(currentLedgerProvider)->value()->id;
  std::optional<int64_t> made;
  // The job names no table: its connection's change set is replayed on the window's connection.
  state->background().run<int64_t>(
      [ledger](JobContext& job) { return AccountRepository(job.db()).add(ledger, testing::accountDraft("工资卡")); },
      {}, [&](std::optional<int64_t> id) { made = id; });
  state->background().waitForIdle();
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(state->changes().pending().count("accounts"), 1u);
  state->flushChanges();
  ASSERT_EQ(accounts->value()->size(), 1u);
  EXPECT_EQ(accounts->value()->front().id, *made);
}

TEST_F(BackgroundWorkTest, QuietFailuresGoToStandardErrorOnly) {
  std::optional<bool> outcome;
  ::testing::internal::CaptureStderr();
  state->background().run([](JobContext&) { throw std::runtime_error("汇率服务无响应"); },
                          JobOptions{.context = &window, .quiet = true}, [&](bool ok) { outcome = ok; });
  state->background().waitForIdle();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(*outcome);
  EXPECT_NE(err.find("汇率服务无响应"), std::string::npos);
  EXPECT_FALSE(visibleToastText(&window).has_value());
}

TEST_F(BackgroundWorkTest, CancelStopsTheJobThroughItsTokenWithoutAToast) {
  std::atomic<bool> started{false};
  std::optional<bool> outcome;
  state->background().run(
      [&](JobContext& job) {
        started = true;
        while (!job.cancel().isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        throw StateError("已取消");
      },
      JobOptions{.context = &window}, [&](bool ok) { outcome = ok; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 5000));
  EXPECT_EQ(state->background().running(), 1);
  state->background().cancelAll();
  state->background().waitForIdle();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(*outcome);
  EXPECT_FALSE(visibleToastText(&window).has_value());
  EXPECT_EQ(state->background().running(), 0);
}

TEST_F(BackgroundWorkTest, AClosedScreenHearsNothingButTheWritesStillLand) {
  auto* dialog = new QWidget(&window);
  bool called = false;
  const int64_t ledger = state->get(currentLedgerProvider)->value()->id;
  state->background().run<int64_t>(
      [ledger](JobContext& job) { return AccountRepository(job.db()).add(ledger, testing::accountDraft("现金")); },
      JobOptions{.context = dialog}, [&](std::optional<int64_t>) { called = true; });
  delete dialog;
  state->background().waitForIdle();
  EXPECT_FALSE(called);
  state->flushChanges();
  EXPECT_EQ(state->get(accountsProvider)->value()->size(), 1u);
}

TEST_F(BackgroundWorkTest, TheStateJoinsRunningWorkWhenItGoes) {
  std::atomic<int> started{0}, finished{0};
  for (JobLane lane : {JobLane::Short, JobLane::Long}) {
    state->background().run(
        [&](JobContext& job) {
          ++started;
          while (!job.cancel().isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
          ++finished;
        },
        JobOptions{.lane = lane});
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return started.load() == 2; }, 5000));
  state.reset();  // cancels and joins both lanes before the connection goes
  EXPECT_EQ(finished.load(), 2);
}

// Jobs that run for minutes (model replies) have a lane of their own: more of them than the short
// lane has workers run at once, and short work still gets through meanwhile.
TEST_F(BackgroundWorkTest, LongJobsHaveALaneOfTheirOwn) {
  std::atomic<bool> release{false};
  std::atomic<int> started{0};
  std::optional<bool> longOutcome;
  const int kLong = BackgroundWork::kShortLaneThreads + 1;
  for (int i = 0; i < kLong; ++i) {
    state->background().run(
        [&](JobContext&) {
          ++started;
          while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        JobOptions{.lane = JobLane::Long}, [&](bool ok) { longOutcome = ok; });
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return started.load() == kLong; }, 5000));
  EXPECT_EQ(state->background().running(), kLong);

  std::optional<int> shortResult;
  state->background().run<int>([](JobContext&) { return 7; }, {}, [&](std::optional<int> r) { shortResult = r; });
  state->background().waitForIdle();  // the short lane alone: the long jobs still run
  EXPECT_EQ(shortResult, 7);
  EXPECT_FALSE(longOutcome.has_value());

  release = true;
  state->background().waitForIdle(true);
  EXPECT_EQ(longOutcome, true);
  EXPECT_EQ(state->background().running(), 0);
}

// The screens' door: the write runs on a worker, the editor's buttons wait for it, a row changed
// meanwhile reloads the editor before the toast says so, and nothing `done` throws escapes.
TEST_F(BackgroundWorkTest, TheScreensDoorWritesOnAWorkerAndShowsEveryOutcome) {
  auto* editor = new QWidget(&window);
  auto* save = new QWidget(editor);
  const int64_t ledger = state->get(currentLedgerProvider)->value()->id;
  std::thread::id writer;
  std::optional<int64_t> made;
  state->write<int64_t>(
      editor,
      [&, ledger](AppDatabase& db) {
        writer = std::this_thread::get_id();
        return AccountRepository(db).add(ledger, testing::accountDraft("现金"));
      },
      [&](int64_t id) { made = id; }, {.success = QStringLiteral("已保存"), .busy = {save}});
  EXPECT_FALSE(save->isEnabled());
  state->settleWrites();
  ASSERT_TRUE(made.has_value());
  EXPECT_NE(writer, std::this_thread::get_id());
  EXPECT_TRUE(save->isEnabled());
  EXPECT_EQ(visibleToastText(&window).value_or(""), QStringLiteral("已保存"));
  ASSERT_EQ(state->get(accountsProvider)->value()->size(), 1u);

  // Someone else changed the row the editor opened: it reloads first, then the toast.
  const Account opened = state->get(accountsProvider)->value()->front();
  AccountRepository(testing::stateDb(*state)).update(opened.id, testing::accountDraft("现金B"));
  std::vector<std::string> order;
  bool failedCalled = false;
  state->write(
      editor,
      [opened](AppDatabase& db) {
        AccountRepository(db).saveEdit(opened, testing::accountDraft("现金"), testing::accountDraft("现金C"));
      },
      [&] { order.push_back("done"); },
      {.rowChanged =
           [&] {
             const bool toastFirst = visibleToastText(&window) == QString::fromStdString(db::rowChangedMessage("账户"));
             order.push_back(toastFirst ? "late" : "reload");
           },
       .failed = [&] { failedCalled = true; }});
  state->settleWrites();
  EXPECT_EQ(order, std::vector<std::string>{"reload"});
  EXPECT_TRUE(failedCalled);
  EXPECT_EQ(visibleToastText(&window).value_or(""), QString::fromStdString(db::rowChangedMessage("账户")));

  // The screen's own code after the write throws: shown, and the window goes on.
  state->write(editor, [](AppDatabase&) {}, [] { throw StateError("读取失败"); });
  state->settleWrites();
  EXPECT_EQ(visibleToastText(&window).value_or(""), QStringLiteral("读取失败"));

  // A read for the screen arrives while it lives; a closed screen hears nothing.
  std::optional<size_t> count;
  state->read<size_t>(editor, [ledger](AppDatabase& db) { return AccountRepository(db).listAll(ledger).size(); },
                      [&](size_t n) { count = n; });
  state->settleReads();
  EXPECT_EQ(count, 1u);
  count.reset();
  state->read<size_t>(editor, [ledger](AppDatabase& db) { return AccountRepository(db).listAll(ledger).size(); },
                      [&](size_t n) { count = n; });
  delete editor;
  state->settleReads();
  EXPECT_FALSE(count.has_value());
}

// Writes land in the order they were made, even when the first takes longer: a switch flipped
// twice quickly is stored as it was left.
TEST_F(BackgroundWorkTest, TheScreensWritesLandInTheOrderTheyWereMade) {
  std::vector<int> landed;
  for (int i = 1; i <= 4; ++i) {
    state->write(
        &window,
        [i](AppDatabase& db) {
          // The earlier the write, the slower its work.
          std::this_thread::sleep_for(std::chrono::milliseconds(40 / i));
          SettingsRepository(db).set("privacy_mode", i % 2 ? "on" : "off");
          db.run("INSERT INTO app_settings(key, value) VALUES ('order', ?) "
                 "ON CONFLICT(key) DO UPDATE SET value = value || ?",
                 std::to_string(i), std::to_string(i));
        },
        [&, i] { landed.push_back(i); });
  }
  state->settleWrites();
  EXPECT_EQ(landed, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(SettingsRepository(testing::stateDb(*state)).get("order"), "1234");
  EXPECT_EQ(SettingsRepository(testing::stateDb(*state)).get("privacy_mode"), "off");
}

}  // namespace
}  // namespace vellumar
