#include <cstdint>

#include "app/app_state.h"
#include "shots.h"

namespace shots {

namespace {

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
  const int64_t ledger = state.currentLedgerProvider()->value()->id;
  const int64_t daily = state.accountGroups().add(AccountKind::cash, ledger, "日常");
  auto cash = account("招商银行储蓄卡", AccountKind::cash, 2345678);
  cash.groupId = daily;
  state.accounts().add(ledger, cash);
  state.accounts().add(ledger, account("微信零钱", AccountKind::cash, 35210));
  state.accounts().add(ledger, account("定期存款", AccountKind::fixedIncome, 10000000));
  state.accounts().add(ledger, account("沪深300指数基金", AccountKind::equity, 5230000));
  state.accounts().add(ledger, account("美元账户", AccountKind::cash, 120000, "USD"));
  state.accounts().add(ledger, account("信用卡", AccountKind::liability, 456700));
  state.fx().upsert("USD", "7.1", true);
  state.budgets().upsert(ledger, std::nullopt, 800000);
  state.ledgers().create("旅行账本", "CNY");
  fillAccountSamples(state);
}

}  // namespace shots
