// The quiet exchange-rate refresh of a windowed start: it runs beside the window on its own
// connection, the window's watchers hear of its rates, and a failing network says nothing.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <atomic>

#include "support/window_state.h"
#include "app/ledger_app.h"
#include "app/shell/app_shell.h"
#include "core/db/query_watcher.h"
#include "core/utils/clock.h"
#include "features/settings/data/fx_repository.h"
#include "support/local_http_server.h"
#include "support/test_env.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

// Reads the rate as the stored text, so the tests compare its exact six-decimal form.
std::optional<std::string> usdRate(AppDatabase& db) { return db.queryText("SELECT cny_per_unit FROM fx_rates WHERE currency = 'USD'"); }

class StartupFxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The row is written on a connection of its own, before any window exists, and is dated three
    // days back.
    auto db = AppDatabase::open((dir / "ledger.sqlite").string());
    // A stale rate of a foreign currency: the start refreshes it.
    FxRepository(*db).upsert("USD", "7.000000", false, DateTime::fromMs(clock::nowMs() - 3LL * 24 * 3600 * 1000));
  }
  // Subscribes before the window is made, so a rate write during start-up is counted. It then
  // waits up to 5 s for startupFinished and returns the message list that signal carries, or an
  // empty list when it never came.
  QStringList start(const std::string& serviceUrl) {
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    service.emplace(serviceUrl);
    sub = testing::stateDb(*state).subscribe([this](const db::ChangeSet& cs) {
      if (cs.touches("fx_rates")) ++heard;
    });
    app = std::make_unique<LedgerApp>(*state);
    QSignalSpy spy(app->window()->shell(), &AppShell::startupFinished);
    app->show();
    EXPECT_TRUE(spy.wait(5000));
    return spy.isEmpty() ? QStringList() : spy.at(0).at(0).toStringList();
  }
  // The subscription goes before the state it listens to. The service URL override is restored
  // only after the window and the state that used it are gone.
  void TearDown() override {
    sub.reset();
    app.reset();
    state.reset();
    service.reset();
  }
  std::optional<ScopedFxServiceUrl> service;
  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  std::unique_ptr<LedgerApp> app;
  db::Subscription sub;
  int heard = 0;
};

TEST_F(StartupFxTest, StaleRatesAreRefreshedAndTheWindowHearsOfThem) {
  testing::LocalHttpServer http;
  std::atomic<int> requests{0};
  http.server().Get(kFxLatestPath, [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    // The service quotes units per CNY: USD 0.125 per CNY gives 1 / 0.125 = 8 CNY per USD, stored
    // as "8.000000".
    res.set_content(R"({"result":"success","rates":{"CNY":1,"USD":0.125}})", "application/json");
  });
  http.start();
  const QStringList messages = start(http.base());
  EXPECT_TRUE(messages.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return heard > 0; }, 10000));
  // The stale currency needs one fetch only.
  EXPECT_EQ(requests.load(), 1);
  EXPECT_EQ(usdRate(testing::stateDb(*state)).value_or(""), "8.000000");
}

TEST_F(StartupFxTest, AnUnreachableServiceShowsNoMessage) {
  // Port 9 on the loopback address, where the request is expected to fail.
  const QStringList messages = start("http://127.0.0.1:9");
  EXPECT_TRUE(messages.isEmpty());
  state.reset();  // waits for the worker
  auto db = AppDatabase::open((dir / "ledger.sqlite").string());
  // A failed refresh leaves the stale rate as it was.
  EXPECT_EQ(usdRate(*db).value_or(""), "7.000000");
}

}  // namespace
}  // namespace vellumar
