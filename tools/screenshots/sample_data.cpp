/*
 * Writes a fresh ledger's shared sample rows: a "日常" account group, six accounts, a USD rate, a
 * budget without a category, a second ledger, and two monthly recurring entries. It then hands the
 * state to each feature's filler in turn. The accounts must exist before those fillers run,
 * because they look accounts up by name through accountId, which gives 0 when a name is missing.
 */
#include <cstdint>

#include "window_state.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "shots.h"
#include "support/state_database.h"

namespace shots {

using namespace vellumar;

namespace {

// Builds an account draft. The balance is taken as given in minor units, and the currency defaults
// to CNY.
vellumar::AccountDraft account(const std::string& name, vellumar::AccountKind kind, int64_t balance,
                               const std::string& currency = "CNY") {
  vellumar::AccountDraft d;
  d.name = name;
  d.kind = kind;
  d.balanceMinor = balance;
  d.currency = currency;
  return d;
}

}  // namespace

void fillSampleData(vellumar::AppState& state) {
  using vellumar::AccountKind;
  // A little of everything the pages show; features add their sample rows here.
  const int64_t ledger = state.get(currentLedgerProvider)->value()->id;
  // The new group's id goes only onto the savings card below. The other accounts stay ungrouped.
  const int64_t daily = AccountGroupRepository(testing::stateDb(state)).add(AccountKind::cash, ledger, "日常");
  auto cash = account("招商银行储蓄卡", AccountKind::cash, 2345678);
  cash.groupId = daily;
  // The card's id is kept because both recurring entries draw from it.
  const int64_t cashId = AccountRepository(testing::stateDb(state)).add(ledger, cash);
  AccountRepository(testing::stateDb(state)).add(ledger, account("微信零钱", AccountKind::cash, 35210));
  AccountRepository(testing::stateDb(state)).add(ledger, account("定期存款", AccountKind::fixedIncome, 10000000));
  AccountRepository(testing::stateDb(state)).add(ledger, account("沪深300指数基金", AccountKind::equity, 5230000));
  AccountRepository(testing::stateDb(state)).add(ledger, account("美元账户", AccountKind::cash, 120000, "USD"));
  AccountRepository(testing::stateDb(state)).add(ledger, account("信用卡", AccountKind::liability, 456700));
  FxRepository(testing::stateDb(state)).upsert("USD", "7.1", true);
  // A budget with no category, for the current ledger.
  BudgetRepository(testing::stateDb(state)).upsert(ledger, std::nullopt, 800000);
  LedgerRepository(testing::stateDb(state)).create("旅行账本", "CNY");
  vellumar::RecurringDraft rent;
  rent.name = "房租";
  rent.amountMinor = 450000;
  rent.dayOfMonth = 5;
  // Two months back from the clock's now, written as a month key.
  rent.startMonth = vellumar::monthKey(vellumar::addMonths(vellumar::clock::now(), -2));
  // Takes the lowest-id category of this ledger that has a parent. Which category that is depends
  // on the order the categories were seeded.
  rent.categoryId = testing::stateDb(state).queryInt("SELECT \"id\" FROM \"categories\" WHERE \"ledger_id\" = ? AND "
                                              "\"parent_id\" IS NOT NULL ORDER BY \"id\" LIMIT 1", ledger);
  rent.accountId = cashId;
  RecurringRepository(testing::stateDb(state)).add(ledger, rent);
  // Copies the rent entry, so the account and start month carry over. Everything that differs for
  // a transfer is then overwritten, and the category is cleared.
  vellumar::RecurringDraft invest = rent;
  invest.name = "基金定投";
  invest.type = vellumar::TxType::transfer;
  invest.amountMinor = 100000;
  invest.dayOfMonth = 20;
  invest.categoryId.reset();
  // The query looks the fund up by name across all ledgers, not only this one.
  invest.toAccountId = testing::stateDb(state).queryInt("SELECT \"id\" FROM \"accounts\" WHERE \"name\" = '沪深300指数基金'");
  RecurringRepository(testing::stateDb(state)).add(ledger, invest);
  // The transaction samples go first. The fillers after them add rows of their own around these
  // accounts.
  fillTransactionSamples(state);
  fillAccountSamples(state);
  fillInvestSamples(state);
  fillOverviewSamples(state);
  fillAdvisorSamples(state);
  fillReportSamples(state);
  fillRecordSamples(state);
}

}  // namespace shots
