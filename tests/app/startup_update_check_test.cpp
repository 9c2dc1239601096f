// The launch-time update check: after the start-up tasks and their toast, only when switched on,
// silent (no progress dialog) and offering what it found.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

#include "app/ledger_app.h"
#include "app/shell/app_shell.h"
#include "features/update_check/data/update_check.h"
#include "features/update_check/data/update_settings.h"
#include "features/update_check/ui/update_dialogs.h"
#include "support/local_http_server.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/window_state.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

// Each test gets a fresh ledger in a temporary folder and a local HTTP server on the
// latest-release route. ScopedUpdateEndpoints points the update check's API and web bases at that
// server, and the empty mirror field leaves no mirror to ask.
class StartupUpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http.server().Get("/repos/norrowen/vellumar/releases/latest", [this](const httplib::Request&, httplib::Response& res) {
      // The handler runs on the server's thread, hence the atomics. The flag is sticky: once a
      // request has arrived after startupFinished it stays true.
      hitAfterStartup = hitAfterStartup.load() || startupDone.load();
      ++hits;
      // The release lists no assets, so the offer has no archive to install; the second test
      // checks that no installButton appears.
      res.set_content(R"({"tag_name":"v1.0.6","assets":[]})", "application/json");
    });
    http.start();
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    where.emplace(UpdateEndpoints{http.base(), http.url("/web"), ","});  // no mirror
  }
  void TearDown() override {
    // Background work is drained before the state is destroyed, so no queued task runs against a
    // freed AppState.
    if (state) state->background().waitForIdle();
    state.reset();
    where.reset();
  }

  std::optional<ScopedUpdateEndpoints> where;
  testing::TempDir dir;
  testing::LocalHttpServer http;
  std::unique_ptr<AppState> state;
  std::atomic<int> hits{0};
  std::atomic<bool> startupDone{false}, hitAfterStartup{false};
};

// Auto-check is not switched on here. After startup finishes, the 200 ms wait and the idle wait
// give any queued check time to reach the server before zero hits is asserted.
TEST_F(StartupUpdateCheckTest, SwitchedOffNothingIsAsked) {
  LedgerApp app(*state);
  QSignalSpy spy(app.window()->shell(), &AppShell::startupFinished);
  app.show();
  ASSERT_TRUE(spy.wait(5000));
  QTest::qWait(200);
  state->background().waitForIdle();
  EXPECT_EQ(hits.load(), 0);
}

TEST_F(StartupUpdateCheckTest, SwitchedOnItAsksAfterTheToastAndOffersTheRelease) {
  SettingsRepository settings(testing::stateDb(*state));
  // The setting is stored before the app is built, so the launch reads it switched on.
  UpdateCheckService(settings).setAutoCheck(true);
  LedgerApp app(*state);
  QSignalSpy spy(app.window()->shell(), &AppShell::startupFinished);
  // This marks the end of startup for the handler, so a request made before startupFinished leaves
  // hitAfterStartup false.
  QObject::connect(app.window()->shell(), &AppShell::startupFinished, [this] { startupDone = true; });
  bool offered = false;
  // The callback gets the modal offer. Clicking laterButton closes it, so the test is not stuck in
  // its modal loop.
  testing::onModal([&](QWidget* w) {
    offered = true;
    EXPECT_EQ(w->windowTitle(), QStringLiteral("发现新版本 v1.0.6（当前 v1.0.5）"));
    EXPECT_FALSE(w->findChild<QPushButton*>(QStringLiteral("installButton")));  // no archive in the release
    testing::buttonNamed(w, "laterButton")->click();
  });
  app.show();
  ASSERT_TRUE(spy.wait(5000));
  // The check runs after startup, so the test polls for the offer for up to 500 × 10 ms = 5 s.
  for (int i = 0; i < 500 && !offered; ++i) QTest::qWait(10);
  EXPECT_TRUE(offered);
  // Exactly one request: the launch asks once and does not retry.
  EXPECT_EQ(hits.load(), 1);
  EXPECT_TRUE(hitAfterStartup.load());
}

// The addresses asked are the program's own: a ledger whose settings name other hosts (a backup
// from elsewhere, restored) points the check nowhere else.
TEST_F(StartupUpdateCheckTest, ALedgerNeverNamesTheHostsAsked) {
  // A second server whose addresses are written into the ledger's settings. It answers with a much
  // higher tag, so its offer would be told apart by its title.
  testing::LocalHttpServer elsewhere;
  std::atomic<int> asked{0};
  elsewhere.server().Get("/repos/norrowen/vellumar/releases/latest", [&](const httplib::Request&, httplib::Response& res) {
    ++asked;
    res.set_content(R"({"tag_name":"v9.9.9","assets":[]})", "application/json");
  });
  elsewhere.start();
  // INSERT OR REPLACE overwrites any stored rows for these three keys, so the ledger surely names
  // the other server.
  testing::stateDb(*state).run("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('update_api_base', ?), "
                               "('update_web_base', ?), ('update_mirror_hosts', ?)",
                               elsewhere.base(), elsewhere.url("/web"), elsewhere.url("/m"));
  SettingsRepository settings(testing::stateDb(*state));
  UpdateCheckService(settings).setAutoCheck(true);
  LedgerApp app(*state);
  QSignalSpy spy(app.window()->shell(), &AppShell::startupFinished);
  bool offered = false;
  testing::onModal([&](QWidget* w) {
    offered = true;
    // The title still names the tag served by the fixture's own server, not the second server's.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("发现新版本 v1.0.6（当前 v1.0.5）"));
    testing::buttonNamed(w, "laterButton")->click();
  });
  app.show();
  ASSERT_TRUE(spy.wait(5000));
  for (int i = 0; i < 500 && !offered; ++i) QTest::qWait(10);
  // The test waits for idle so any request to the second server would already have been counted.
  state->background().waitForIdle();
  EXPECT_EQ(asked.load(), 0);
  EXPECT_EQ(hits.load(), 1);
}

}  // namespace
}  // namespace vellumar
