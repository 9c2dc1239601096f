/*
 * Gives each transaction-screen test a fresh ledger database in a temporary folder under a fixed
 * time zone. SetUp seeds it with three accounts and hides the last one. Helpers write accounts and
 * transactions through the repositories. Other helpers read categories, balances and counts back
 * with direct SQL on the same database.
 */
#pragma once
// A real ledger file with a few accounts for the transaction screens' tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "support/window_state.h"
#include "core/money/money.h"
#include "features/account/domain/account_draft.h"
#include "features/transaction/data/transaction_repository.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/state_database.h"

namespace vellumar::testing {

class TxUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The database opens first because every helper reaches it through state; the current ledger's
    // id is then read so that new rows land in that ledger.
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    ledgerId = state->get(currentLedgerProvider)->value()->id;
    card = addAccount("招行卡", 100000, "CNY", "招商银行");
    usd = addAccount("美元户", 50000, "USD");
    hidden = addAccount("旧钱包", 2000, "CNY");
    AccountRepository(testing::stateDb(*state)).setHidden(hidden, true);
  }
  void TearDown() override {
    // Closes the database before dir is removed, and resets the global privacy switch so it does
    // not carry into the next test.
    state.reset();
    privacyModeOn = false;
  }

  int64_t addAccount(const std::string& name, int64_t balance, const std::string& currency,
                     std::optional<std::string> institution = std::nullopt) {
    AccountDraft d;
    d.name = name;
    d.balanceMinor = balance;
    d.currency = currency;
    d.institution = institution;
    return AccountRepository(testing::stateDb(*state)).add(ledgerId, d);
  }
  int64_t categoryId(const std::string& name, const std::string& type = "expense") {
    // The result is dereferenced, so the named category must exist. "parent_id IS NULL" sorts 0
    // for a subcategory and 1 for a top-level one, so a subcategory sharing its parent's name
    // wins, then the lowest id.
    return *testing::stateDb(*state).queryInt("SELECT id FROM categories WHERE ledger_id = ? AND name = ? AND type = ? "
                                       "ORDER BY parent_id IS NULL, id LIMIT 1",
                                       ledgerId, name, type);
  }
  int64_t balanceOf(int64_t account) {
    return *testing::stateDb(*state).queryInt("SELECT balance_minor FROM accounts WHERE id = ?", account);
  }
  int64_t countTx() { return *testing::stateDb(*state).queryInt("SELECT count(*) FROM transactions"); }
  int64_t addTx(TxType type, int64_t minor, DateTime at, std::optional<int64_t> account,
                std::optional<int64_t> category, std::optional<std::string> note = std::nullopt,
                std::optional<std::string> counterparty = std::nullopt, const std::string& currency = "CNY") {
    TxDraft d;
    d.type = type;
    d.amountMinor = minor;
    d.occurredAt = at;
    d.currency = currency;
    d.accountId = account;
    d.categoryId = category;
    d.note = note;
    d.counterparty = counterparty;
    return TransactionRepository(testing::stateDb(*state)).add(ledgerId, d);
  }

  // The zone is set before the database opens and is restored only after state and dir are
  // destroyed.
  ScopedTz tz{"Asia/Shanghai"};
  TempDir dir;
  std::unique_ptr<AppState> state;
  int64_t ledgerId = 0, card = 0, usd = 0, hidden = 0;
};

}  // namespace vellumar::testing
