/*
 * Opens an AppState on ledger.sqlite in a per-test temporary folder and records the current
 * ledger's id, which every helper passes to the repositories. SetUp must run before any helper.
 * TearDown drains pending events, destroys the state, then clears privacy mode so it cannot leak
 * into the next test.
 */
#pragma once
// An AppState over a real ledger file in a temporary folder, and a helper for modal dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "support/window_state.h"
#include "core/money/money.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/state_database.h"

namespace vellumar::testing {

class AccountUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    ledger = state->get(currentLedgerProvider)->value()->id;
  }
  void TearDown() override {
    // Queued events may still reach the state, so they run before it is destroyed.
    QApplication::processEvents();
    state.reset();
    privacyModeOn = false;
  }

  // Sets only name, kind, minor-unit balance and currency; every other draft field keeps its
  // default.
  AccountDraft draft(const std::string& name, AccountKind kind = AccountKind::cash, int64_t balance = 0,
                     const std::string& currency = "CNY") const {
    AccountDraft d;
    d.name = name;
    d.kind = kind;
    d.balanceMinor = balance;
    d.currency = currency;
    return d;
  }
  int64_t add(const AccountDraft& d) { return AccountRepository(testing::stateDb(*state)).add(ledger, d); }
  Account row(int64_t id) { return *AccountRepository(testing::stateDb(*state)).byId(id); }

  TempDir dir;
  std::unique_ptr<AppState> state;
  int64_t ledger = 0;
};

}  // namespace vellumar::testing
