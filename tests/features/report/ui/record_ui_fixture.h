/*
 * Opens the app state on a new ledger file in a temporary directory, with the clock fixed at
 * 2026-03-15 10:00 in Shanghai. Helpers write asset records and P&L rows straight through the
 * repositories on the state's own database, past the screens. Tests then call flush to commit the
 * change set and drain so the views rebuild. TearDown drains before dropping the state and clears
 * the global privacy flag, so no setting carries over to the next test.
 */
#pragma once
// The asset-record and investment P&L screens over a real ledger file, the clock at 2026-03-15
// 10:00 in Shanghai.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <string>

#include "core/money/money.h"
#include "core/utils/clock.h"
#include "features/report/data/asset_record_repository.h"
#include "features/report/domain/asset_record_calc.h"
#include "features/report/data/investment_pnl_repository.h"
#include "support/test_env.h"
#include "support/qt_print.h"
#include "support/ui_helpers.h"
#include "shared/widgets/async_view.h"
#include "support/window_state.h"
#include "support/state_database.h"

namespace vellumar::testing {

class RecordUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    // Every helper writes into this ledger, the state's current ledger.
    ledger = state->get(currentLedgerProvider)->value()->id;
  }
  void TearDown() override {
    drain();
    state.reset();
    privacyModeOn = false;
  }

  // Lets queued work run and replaced views go.
  static void drain() {
    // Several rounds are run because handling events can post more work and more deferred deletes
    // of replaced views.
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // Commits the change set and lets the screens follow.
  void flush() {
    state->flushChanges();
    drain();
  }

  // By default income and expense are zero and there is no surplus or note.
  void record(const std::string& period, int64_t netWorth, int64_t income = 0, int64_t expense = 0,
              std::optional<int64_t> surplus = std::nullopt, std::optional<std::string> note = std::nullopt) {
    AssetRecordRepository(testing::stateDb(*state))
        .save(ledger, period,
              {.expenseMinor = expense, .incomeMinor = income, .netWorthMinor = netWorth, .note = note,
               .surplusMinor = surplus});
  }
  // Returns nullopt when the ledger has no record for that period.
  std::optional<AssetRecord> stored(const std::string& period) {
    return recordOfPeriod(AssetRecordRepository(testing::stateDb(*state)).list(ledger), period);
  }
  // Returns the id the repository gives the saved row.
  int64_t pnl(int64_t year, const std::string& channel, int64_t pnlMinor, std::optional<int64_t> principal,
              const std::string& assetClass = "指数基金", std::optional<std::string> note = std::nullopt) {
    return InvestmentPnlRepository(testing::stateDb(*state))
        .save({.assetClass = assetClass, .channel = channel, .ledgerId = ledger, .note = note, .pnlMinor = pnlMinor,
               .principalMinor = principal, .year = year});
  }
  std::vector<InvestmentPnl> pnls() { return InvestmentPnlRepository(testing::stateDb(*state)).list(ledger); }

  // These members are declared before state, so the zone, the fixed clock and the file's directory
  // exist before SetUp opens the state and are destroyed after it.
  ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2026, 3, 15, 10, 0)};
  TempDir dir;
  std::unique_ptr<AppState> state;
  int64_t ledger = 0;
};

}  // namespace vellumar::testing
