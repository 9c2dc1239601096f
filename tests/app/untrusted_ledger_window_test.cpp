// The window on ledger files changed elsewhere: one of a newer version, or whose schema is not ours
// (a hand-added trigger, cascade, index, CHECK or view), opens for reading only, says why at the
// start and refuses every write with the same words without ending, on its own connection and a
// worker's; an ordinary ledger of an earlier version is upgraded and written as ever.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "app/ledger_app.h"
#include "app/pages.h"
#include "app/router.h"
#include "app/shell/app_shell.h"
#include "app/startup_tasks.h"
#include "core/db/schema_check.h"
#include "core/errors.h"
#include "shared/widgets/feedback.h"
#include "support/crafted_ledgers.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"
#include "support/window_state.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using testing::editByHand;

TEST(UntrustedLedgerWindow, ALedgerOfANewerVersionOpensForReadingAndSaysWhy) {
  testing::TempDir dir;
  const std::string path = (dir / "ledger.sqlite").string();
  {
    auto db = AppDatabase::open(path);
    testing::insertAccount(*db, testing::firstLedgerId(*db), {"现金", AccountKind::cash, 10000});
  }
  editByHand(path, "PRAGMA user_version = 11;");
  const std::string before = testing::databaseContent(path);
  const QString why = QStringLiteral("账本来自更新版本的软件（数据版本 11），请先升级软件");
  {
    auto state = AppState::open(path, false);
    LedgerApp app(*state);
    QSignalSpy spy(app.window()->shell(), &AppShell::startupFinished);
    app.show();
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(spy.at(0).at(0).toStringList(), QStringList{why});
    EXPECT_EQ(visibleLastingToastText(app.window()).value_or(""), why);  // the start's word stays

    // Every page opens, and the accounts are there to read.
    for (const PageEntry& page : windowPages()) {
      app.router().go(page.path);
      QTest::qWait(20);
    }
    EXPECT_EQ(state->get(accountsProvider)->value().value_or(std::vector<Account>{}).size(), 1u);

    // A write from the window is refused with the same words.
    showToast(app.window(), QString());
    auto* privacy = app.window()->findChild<QToolButton*>(QStringLiteral("privacyToggle"));
    ASSERT_NE(privacy, nullptr);
    privacy->click();
    state->settleWrites();  // refused by the worker that stores it
    EXPECT_EQ(visibleToastText(app.window()).value_or(""), why);
    EXPECT_FALSE(state->get(privacyModeProvider)->valueOr(true));  // the stored value is shown again
    bool done = false;
    state->background().run(
        [](JobContext& job) { SettingsRepository(job.db()).set("privacy_mode", "on"); },
        JobOptions{.context = app.window()}, [&](bool ok) {
          EXPECT_FALSE(ok);
          done = true;
        });
    state->background().waitForIdle();
    EXPECT_TRUE(done);
    EXPECT_EQ(visibleToastText(app.window()).value_or(""), why);
    app.window()->close();
  }
  EXPECT_EQ(testing::databaseContent(path), before);
}

// The window's opening and writes on each crafted ledger, and on an ordinary earlier version.
TEST(UntrustedLedgerWindow, ALedgerWhoseSchemaIsNotOursOpensForReadingAndSaysWhy) {
  testing::TempDir dir;
  const std::string pristine = (dir / "pristine.sqlite").string();
  int64_t cash = 0, card = 0;
  {
    auto db = AppDatabase::open(pristine);
    const int64_t ledger = testing::firstLedgerId(*db);
    cash = testing::insertAccount(*db, ledger, {"现金", AccountKind::cash, 10000});
    card = testing::insertAccount(*db, ledger, {"储蓄卡", AccountKind::cash, 50000});
  }
  struct Case {
    std::string name, sql;
    std::optional<std::string> why;
  };
  std::vector<Case> cases;
  for (const auto& c : testing::craftedLedgers())
    cases.push_back({c.name, c.sql, differentSchemaText(c.difference)});
  cases.push_back({"trigger", "CREATE TRIGGER zero_all AFTER UPDATE ON accounts BEGIN UPDATE accounts SET balance_minor = 0; END;",
                   differentSchemaText("多了触发器 zero_all")});
  cases.push_back({"ordinary version 8", testing::kOrdinaryVersion8, std::nullopt});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / (c.name + ".sqlite")).string();
    std::filesystem::copy_file(pristine, path);
    editByHand(path, c.sql);
    const std::string before = testing::wholeContent(path);
    {
      auto state = AppState::open(path, false);
      EXPECT_EQ(testing::stateDb(*state).writeRefusal(), c.why);
      EXPECT_EQ(state->get(accountsProvider)->value().value_or(std::vector<Account>{}).size(), 2u);
      // The window only where the start says why (an upgraded ledger's start-up tasks would write
      // to the user's own folders).
      std::optional<LedgerApp> app;
      if (c.why) {
        app.emplace(*state);
        QSignalSpy spy(app->window()->shell(), &AppShell::startupFinished);
        app->show();
        ASSERT_TRUE(spy.wait(5000));
        EXPECT_EQ(spy.at(0).at(0).toStringList(), QStringList{QString::fromStdString(*c.why)});
      }
      QWidget* window = app ? app->window() : nullptr;
      // A write on the window's connection and one on a worker's.
      const bool written = runWithToast(window, [&] {
        testing::stateDb(*state).transaction([&] { testing::stateDb(*state).setAccountBalance(cash, 9000); });
      });
      bool workerWrote = false;
      state->background().run([card](JobContext& job) { job.db().transaction([&] { job.db().setAccountBalance(card, 48000); }); },
                              JobOptions{.context = window}, [&](bool ok) { workerWrote = ok; });
      state->background().waitForIdle();
      if (c.why) {
        EXPECT_FALSE(written);
        EXPECT_FALSE(workerWrote);
        EXPECT_EQ(visibleToastText(window).value_or(""), QString::fromStdString(*c.why));
        app->window()->close();
      } else {
        EXPECT_TRUE(written);
        EXPECT_TRUE(workerWrote);
        EXPECT_EQ(testing::accountBalance(testing::stateDb(*state), cash), 9000);
        EXPECT_EQ(testing::accountBalance(testing::stateDb(*state), card), 48000);
        EXPECT_EQ(testing::stateDb(*state).queryInt("PRAGMA user_version"), AppDatabase::kSchemaVersion);
      }
    }
    if (c.why) {
      EXPECT_EQ(testing::wholeContent(path), before);
    }
  }
}

}  // namespace
}  // namespace vellumar
