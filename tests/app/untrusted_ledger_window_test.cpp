// The window on ledger files changed elsewhere: one of a newer version opens for reading only,
// says why at the start and refuses every write with the same words without ending; a trigger
// added by hand never runs on the window's writes, on its own connection or a worker's.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "app/ledger_app.h"
#include "app/pages.h"
#include "app/router.h"
#include "app/shell/app_shell.h"
#include "app/startup_tasks.h"
#include "core/errors.h"
#include "shared/widgets/feedback.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"
#include "support/window_state.h"

namespace vellumar {
namespace {

void editByHand(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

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
    EXPECT_EQ(visibleToastText(app.window()).value_or(""), why);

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
    EXPECT_EQ(visibleToastText(app.window()).value_or(""), why);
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

TEST(UntrustedLedgerWindow, AHandAddedTriggerNeverRunsOnTheWindowsWrites) {
  testing::TempDir dir;
  const std::string path = (dir / "ledger.sqlite").string();
  int64_t cash = 0, card = 0;
  {
    auto db = AppDatabase::open(path);
    const int64_t ledger = testing::firstLedgerId(*db);
    cash = testing::insertAccount(*db, ledger, {"现金", AccountKind::cash, 10000});
    card = testing::insertAccount(*db, ledger, {"储蓄卡", AccountKind::cash, 50000});
  }
  editByHand(path, "CREATE TRIGGER zero_all AFTER UPDATE ON accounts BEGIN UPDATE accounts SET balance_minor = 0; END;");
  auto state = AppState::open(path, false);
  EXPECT_TRUE(runWithToast(nullptr, [&] {
    state->database().transaction([&] { state->database().setAccountBalance(cash, 9000); });
  }));
  state->background().run([card](JobContext& job) { job.db().transaction([&] { job.db().setAccountBalance(card, 48000); }); });
  state->background().waitForIdle();
  EXPECT_EQ(testing::accountBalance(state->database(), cash), 9000);
  EXPECT_EQ(testing::accountBalance(state->database(), card), 48000);
}

}  // namespace
}  // namespace vellumar
