/*
 * Gives the trade screen tests a fresh ledger database in a temporary directory, with the time
 * zone pinned to Asia/Shanghai and the clock fixed at 2026-03-14 10:00, which is why new trades
 * default to that day. The helpers build a standard buy, write trades and advice items through the
 * repositories, and read back stored rows and counts. Writes that go through save or actionItem
 * flush the state so that providers and open widgets see them. fillBuy fills a dialog's fields for
 * a buy but leaves the amount alone and does not save.
 */
#pragma once
// A real ledger file for the trade screens' tests, the clock at 2026-03-14 10:00 in Shanghai.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <string>

#include "core/money/money.h"
#include "core/utils/clock.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/trade/data/trade_repository.h"
#include "features/trade/providers/trade_providers.h"
#include "features/trade/ui/trade_editor_dialog.h"
#include "shared/widgets/feedback.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/window_state.h"
#include "support/state_database.h"

namespace vellumar::testing {

// A buy the trade form saves: 100 × 3.5 of 沪深300ETF through "A 股券商", with its reason.
inline void fillBuy(TradeEditorDialog& dlg) {
  // setFieldText sets the text directly rather than typing it, so the amount is not marked as
  // touched. Tests either let the dialog derive the amount or set it themselves.
  dlg.setFieldText(TradeField::channel, "A 股券商");
  dlg.setFieldText(TradeField::symbol, "510300");
  dlg.setFieldText(TradeField::name, "沪深300ETF");
  dlg.setFieldText(TradeField::quantity, "100");
  dlg.setFieldText(TradeField::price, "3.5");
  dlg.setFieldText(TradeField::reason, "定投");
}

class TradeUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The ledger file lives in the fixture's temporary directory. ledgerId is read from the
    // current-ledger provider of the newly opened state.
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    ledgerId = state->get(currentLedgerProvider)->value()->id;
  }
  void TearDown() override {
    state.reset();
    // privacyModeOn is process-wide, so it is reset here to keep one test's privacy setting from
    // leaking into the next.
    privacyModeOn = false;
  }

  // A buy of 100 × 3.5 of 510300 on the day, with a reason.
  TradeValues buy(int day = 3, const std::string& symbol = "510300") {
    // amountMinor 35000 is 350.00, the same as 100 × 3.5. The market is cnFund, which differs from
    // the dialog's A-share default.
    return TradeValues{.ledgerId = ledgerId,
                       .tradeDate = DateTime::local(2026, 3, day, 10),
                       .channel = "A 股券商",
                       .market = TradeMarket::cnFund,
                       .symbol = symbol,
                       .name = "沪深300ETF",
                       .side = TradeSide::buy,
                       .quantity = "100",
                       .price = "3.5",
                       .amountMinor = 35000,
                       .reason = "定投",
                       .stopLoss = "3.2"};
  }
  int64_t save(const TradeValues& v) {
    const int64_t id = TradeRepository(testing::stateDb(*state)).save(v);
    // The flush publishes the write to providers, so pages and dialogs that are already open
    // refresh.
    state->flushChanges();
    return id;
  }
  TradeRecord stored(int64_t id) { return *TradeRepository(testing::stateDb(*state)).byId(id); }
  int64_t countTrades() { return *testing::stateDb(*state).queryInt("SELECT count(*) FROM trades"); }

  // An advice session of the ledger with open items, newest last.
  int64_t adviceSession() {
    // This call does not flush; the actionItem call that follows it does.
    return AdviceRepository(testing::stateDb(*state)).createStandalone(ledgerId, "m", "回复", std::string("建议"));
  }
  int64_t actionItem(int64_t session, const std::string& text) {
    const int64_t id = AdviceRepository(testing::stateDb(*state)).addAction(session, text);
    state->flushChanges();
    return id;
  }

  static QString toast(QWidget* w) { return visibleToastText(w).value_or(QString()); }

  // These are declared before state, so the zone and clock are in place before SetUp opens the
  // state and are torn down after it.
  ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2026, 3, 14, 10, 0)};
  TempDir dir;
  std::unique_ptr<AppState> state;
  int64_t ledgerId = 0;
};

}  // namespace vellumar::testing
