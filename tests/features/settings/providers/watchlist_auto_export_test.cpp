// The watch-list export after changes of the accounts and positions: one pass two seconds after the
// last change of a burst, none for the start-up loading.
#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <filesystem>

#include "features/settings/data/watchlist_exporter.h"
#include "features/settings/providers/watchlist_auto_export.h"
#include "features/trade/providers/trade_providers.h"
#include "support/manual_timer.h"
#include "support/test_env.h"
#include "support/window_state.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using namespace std::chrono_literals;

// Each test gets a temporary ledger with the export switched on and an exporter writing to
// dir/out. The auto export is built last, with a manual timer, so the test moves time itself.
class WatchlistAutoExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    ledger = state->get(currentLedgerProvider)->value()->id;
    WatchlistExporterHooks hooks;
    hooks.isSupported = [] { return true; };
    hooks.folder = [this] { return std::optional<std::string>((dir / "out").string()); };
    state->get(watchlistExporterProvider)->set(std::make_shared<WindowWatchlist>(hooks));
    SettingsRepository(testing::stateDb(*state)).set(kWatchlistExportKey, "on");
    // Both providers are read and the changes flushed before the auto export exists, so the
    // start-up loading is never seen as a change.
    state->get(accountsProvider);
    state->get(openPositionsProvider);
    state->flushChanges();
    // The raw pointer is kept before ownership of the timer moves into the auto export. It stays
    // usable only as long as autoExport lives.
    auto timer = std::make_unique<testing::ManualTimer>();
    clock = timer.get();
    autoExport = std::make_unique<WatchlistAutoExport>(*state, nullptr, kWatchlistExportDelay, std::move(timer));
  }
  // The auto export is destroyed first because it was built over *state.
  void TearDown() override {
    autoExport.reset();
    state.reset();
  }
  int64_t account(const char* name) {
    AccountDraft d;
    d.name = name;
    return AccountRepository(testing::stateDb(*state)).add(ledger, d);
  }
  // Counts files written by the installed exporter, which is separate from the requests the auto
  // export makes.
  int writes() { return watchlistExporter(*state).writes(); }

  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  std::unique_ptr<WatchlistAutoExport> autoExport;
  testing::ManualTimer* clock = nullptr;
  int64_t ledger = 0;
};

TEST_F(WatchlistAutoExportTest, ThreeChangesOneSecondApartGiveOneExportTwoSecondsAfterTheLast) {
  const int64_t id = account("工资卡");
  state->flushChanges();
  // Each change restarts the delay. Changes at 0 s, 1 s and 2 s leave nothing due until 4 s.
  clock->advance(1s);
  AccountRepository(testing::stateDb(*state)).setBalance(id, 100);
  state->flushChanges();
  clock->advance(1s);
  AccountRepository(testing::stateDb(*state)).setBalance(id, 200);
  state->flushChanges();
  clock->advance(1999ms);
  EXPECT_EQ(autoExport->requests(), 0);
  EXPECT_EQ(writes(), 0);
  // The final millisecond of the two-second delay yields exactly one request.
  clock->advance(1ms);
  EXPECT_EQ(autoExport->requests(), 1);
  state->settleWrites();  // the pass runs on a worker
  EXPECT_EQ(writes(), 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "watchlist.json"));
  // A long wait with no further change sends no second request.
  clock->advance(10s);
  EXPECT_EQ(autoExport->requests(), 1);
}

TEST_F(WatchlistAutoExportTest, ATradeAndALedgerSwitchCountAsChanges) {
  // A watched trade counts as a change of positions.
  TradeRepository(testing::stateDb(*state))
      .save(TradeValues{.ledgerId = ledger, .tradeDate = DateTime::local(2026, 3, 1), .channel = "券商",
                        .market = TradeMarket::us, .symbol = "AAPL", .name = "苹果", .side = TradeSide::buy,
                        .quantity = "1", .price = "100", .currency = "USD", .amountMinor = 10000, .watch = true});
  state->flushChanges();
  clock->advance(2s);
  EXPECT_EQ(autoExport->requests(), 1);
  // Creating and switching to another ledger is a change too, which gives the second request.
  const int64_t other = LedgerRepository(testing::stateDb(*state)).create("旅行", "CNY");
  LedgerRepository(testing::stateDb(*state)).switchTo(other);
  state->flushChanges();
  clock->advance(2s);
  EXPECT_EQ(autoExport->requests(), 2);
}

TEST_F(WatchlistAutoExportTest, NothingWithoutAChangeAndNothingOnceGone) {
  clock->advance(10s);
  EXPECT_EQ(autoExport->requests(), 0);
  account("工资卡");
  state->flushChanges();
  // The change armed the timer. Dropping the auto export before it fires means no file is ever
  // written.
  EXPECT_TRUE(clock->active());
  autoExport.reset();  // the pending pass goes with it (the timer too)
  EXPECT_EQ(writes(), 0);
}

}  // namespace
}  // namespace vellumar
