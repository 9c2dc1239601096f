/*
 * Checks BalanceSummary::of, which turns accounts into asset and liability totals in one base
 * currency, one row per kind section and group, and the currencies that had no rate. The FxTable
 * passed in records each currency it was asked for without a rate. The summary reports that list,
 * including lookups made before the call. Rows take group names and order from the map of groups
 * by id, and an account pointing at an unknown group falls back to its kind's row. The file also
 * checks the group sort key, preset lookup of type text, holding arithmetic and
 * AccountDraft::fromAccount.
 */
#include "features/account/domain/balance_summary.h"

#include <gtest/gtest.h>

#include "features/account/domain/account_draft.h"
#include "features/account/domain/account_kind_presets.h"
#include "features/account/domain/holdings.h"

namespace vellumar {
namespace {

// Each account is in ledger 1 and is named after its id, so the rows can be told apart.
Account account(int64_t id, AccountKind kind, int64_t balance, const std::string& currency = "CNY",
                std::optional<int64_t> group = std::nullopt) {
  Account a;
  a.id = id;
  a.ledgerId = 1;
  a.kind = kind;
  a.name = "账户" + std::to_string(id);
  a.balanceMinor = balance;
  a.currency = currency;
  a.groupId = group;
  return a;
}

AccountGroup group(int64_t id, AccountKind kind, const std::string& name, int64_t sortOrder) {
  AccountGroup g;
  g.id = id;
  g.ledgerId = 1;
  g.baseKind = kind;
  g.name = name;
  g.sortOrder = sortOrder;
  return g;
}

// Rates are base units per unit of the currency: 1 USD = 7.2 CNY, 1 HKD = 0.92 CNY.
FxTable rates() { return FxTable({{"USD", *Decimal::parse("7.2")}, {"HKD", *Decimal::parse("0.92")}}); }

// The EUR lookup made before the call is still reported, although no account uses EUR.
TEST(BalanceSummary, EmptyListKeepsWhatTheTableHadRecorded) {
  FxTable fx = rates();
  fx.rateOf("EUR");
  const auto s = BalanceSummary::of({}, fx, "CNY", {});
  EXPECT_EQ(s.assetsMinor, 0);
  EXPECT_EQ(s.liabilitiesMinor, 0);
  EXPECT_TRUE(s.byGroup.empty());
  EXPECT_EQ(s.missingFx, std::vector<std::string>{"EUR"});
}

// Hidden and excluded accounts are skipped before conversion, so JPY is never looked up. A
// negative liability stays negative, so net = 10000 − (−2000) = 12000.
TEST(BalanceSummary, HiddenAndExcludedAccountsCountNowhere) {
  Account hiddenDebt = account(1, AccountKind::liability, 50000);
  hiddenDebt.hidden = true;
  Account excluded = account(2, AccountKind::cash, 70000, "JPY");
  excluded.includeInStats = false;
  const Account negativeDebt = account(3, AccountKind::liability, -2000);
  const Account cash = account(4, AccountKind::cash, 10000);
  FxTable fx = rates();
  const auto s = BalanceSummary::of({hiddenDebt, excluded, negativeDebt, cash}, fx, "CNY", {});
  EXPECT_EQ(s.assetsMinor, 10000);
  EXPECT_EQ(s.liabilitiesMinor, -2000);
  EXPECT_EQ(s.netMinor(), 12000);
  EXPECT_EQ(s.byGroup, (std::vector<BalanceSummaryRow>{{"流动资金", 10000}}));
  EXPECT_TRUE(s.missingFx.empty());  // the excluded JPY account was never converted
  EXPECT_EQ(s.missingFxHint(), "");
}

// Each account is converted and rounded on its own. Liabilities are converted like assets: 100 USD
// minor → 720.
TEST(BalanceSummary, ConvertsEachAccountAndListsCurrenciesWithoutRate) {
  FxTable fx = rates();
  const auto s = BalanceSummary::of(
      {account(1, AccountKind::cash, 100, "USD"), account(2, AccountKind::cash, 1, "HKD"),
       account(3, AccountKind::equity, 500, "SGD"), account(4, AccountKind::liability, 100, "USD"),
       account(5, AccountKind::crypto, 300, "USDT")},
      fx, "CNY", {});
  // 1.00 USD = 7.20; 0.01 HKD = 0.0092 -> 0.01 on its own; SGD and USDT count 1:1.
  EXPECT_EQ(s.assetsMinor, 720 + 1 + 500 + 300);
  EXPECT_EQ(s.liabilitiesMinor, 720);
  EXPECT_EQ(s.missingFx, (std::vector<std::string>{"SGD", "USDT"}));
  EXPECT_EQ(s.missingFxHint(), "缺少汇率：SGD、USDT（按 1:1 计）");
  EXPECT_EQ(s.byGroup, (std::vector<BalanceSummaryRow>{{"流动资金", 721}, {"权益投资", 500}, {"加密资产", 300}}));

  // Into a foreign base currency.
  FxTable fx2 = rates();
  // Into a USD base, the amount is divided by the rate: 720 CNY minor / 7.2 = 100.
  const auto usd = BalanceSummary::of({account(1, AccountKind::cash, 720)}, fx2, "USD", {});
  EXPECT_EQ(usd.assetsMinor, 100);
}

// Balances are powers of two, so each row total shows which accounts it holds. For each kind, the
// ungrouped row comes first, then groups by sortOrder. Liabilities give no row here, only
// liabilitiesMinor.
TEST(BalanceSummary, RowsFollowKindThenGroupOrderThenName) {
  const std::map<int64_t, AccountGroup> groups = {
      {10, group(10, AccountKind::cash, "银行卡", 0)},
      {11, group(11, AccountKind::cash, "备用金", 1)},
      {12, group(12, AccountKind::equity, "美股", 0)},
      {13, group(13, AccountKind::liability, "房贷", 0)},
  };
  FxTable fx = rates();
  const auto s = BalanceSummary::of(
      {account(1, AccountKind::equity, 1, "CNY", 12), account(2, AccountKind::cash, 2, "CNY", 11),
       account(3, AccountKind::cash, 4, "CNY", 10), account(4, AccountKind::cash, 8, "CNY", 10),
       account(5, AccountKind::cash, 16), account(6, AccountKind::other, -32),
       account(7, AccountKind::cash, 64, "CNY", 99), account(8, AccountKind::liability, 128, "CNY", 13)},
      fx, "CNY", groups);
  EXPECT_EQ(s.byGroup, (std::vector<BalanceSummaryRow>{
                           {"流动资金", 16 + 64},  // ungrouped, and the unknown group 99
                           {"银行卡", 12},
                           {"备用金", 2},
                           {"美股", 1},
                           {"其他资产", -32},  // negative totals stay
                       }));
  EXPECT_EQ(s.liabilitiesMinor, 128);
}

// The key is kind index, group sortOrder (−1 when ungrouped), then group name. An unknown group
// keys like no group. Groups "a" and "b" tie on sortOrder 0 and are ordered by name. Kind outranks
// everything, so equity follows every cash group.
TEST(AccountGroupSortKey, UngroupedFirstThenGroupsInOrder) {
  const std::map<int64_t, AccountGroup> groups = {{1, group(1, AccountKind::cash, "b", 0)},
                                                  {2, group(2, AccountKind::cash, "a", 0)}};
  const auto none = accountGroupSortKey(account(1, AccountKind::cash, 0), groups);
  const auto b = accountGroupSortKey(account(2, AccountKind::cash, 0, "CNY", 1), groups);
  const auto a = accountGroupSortKey(account(3, AccountKind::cash, 0, "CNY", 2), groups);
  const auto missing = accountGroupSortKey(account(4, AccountKind::cash, 0, "CNY", 9), groups);
  const auto equity = accountGroupSortKey(account(5, AccountKind::equity, 0), groups);
  EXPECT_EQ(none, (AccountGroupSortKey{0, -1, ""}));
  EXPECT_EQ(missing, none);
  EXPECT_LT(none, a);
  EXPECT_LT(a, b);
  EXPECT_LT(b, equity);
}

TEST(PresetKindForType, ExactForChineseCaseInsensitiveForAscii) {
  struct Case {
    std::string text;
    std::optional<AccountKind> kind;
  };
  const std::vector<Case> cases = {
      {"  usdt ", AccountKind::crypto},
      {"ibkr", AccountKind::equity},
      {"INTERACTIVE brokers", AccountKind::equity},
      {"余额宝", AccountKind::cash},
      {" 定期存款\u3000", AccountKind::fixedIncome},
      {"股票账户", AccountKind::equity},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"货币", std::nullopt},
      {"usd", std::nullopt},
      {"Ｕｓｄｔ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(presetKindForType(c.text), c.kind) << "\"" << c.text << "\"";
  EXPECT_EQ(accountTypePresets().size(), 15u);
}

// Quantity × price is rounded half away from zero to two decimals: 10 × 1.005 = 10.05 → 1005. An
// empty or absent price, or a leading space, gives nullopt.
TEST(Holdings, ValueAndProfitReadDecimalTextsStrictly) {
  EXPECT_EQ(holdingValueMinor("10", "1.005"), 1005);
  EXPECT_EQ(holdingValueMinor("10", ""), std::nullopt);
  EXPECT_EQ(holdingValueMinor("10", std::nullopt), std::nullopt);
  EXPECT_EQ(holdingValueMinor(" 10", "1"), std::nullopt);
  EXPECT_EQ(holdingValueMinor("0.333", "0.015"), 0);   // 0.004995 rounds to 0.00
  EXPECT_EQ(holdingValueMinor("1", "0.005"), 1);       // half away from zero
  EXPECT_EQ(holdingValueMinor("-1", "0.005"), -1);

  Account a = account(1, AccountKind::equity, 0);
  a.quantity = "10";
  a.costPrice = "1.5";
  a.latestPrice = "2";
  // Profit is quantity × (latest − cost): 10 × 0.5 = 5.00 → 500, and 10 × (1.2 − 1.5) = −3.00 →
  // −300. It is nullopt without a cost price.
  EXPECT_EQ(holdingProfitMinor(a), 500);
  a.latestPrice = "1.2";
  EXPECT_EQ(holdingProfitMinor(a), -300);
  a.costPrice = std::nullopt;
  EXPECT_EQ(holdingProfitMinor(a), std::nullopt);
}

// fromAccount copies the fields even where the kind would not show them, such as holdings on a
// liability.
TEST(AccountDraft, FromAccountCopiesTheEditableFields) {
  Account a = account(7, AccountKind::liability, 1234, "USD", 3);
  a.kindLabel = "信用卡";
  a.institution = "招行";
  a.quantity = "1";
  a.costPrice = "2";
  a.latestPrice = "3";
  a.billDay = 5;
  a.repayDay = 25;
  a.maturityDate = DateTime::fromSeconds(1700000000);
  a.rate = "3.5";
  a.includeInStats = false;
  a.hidden = true;
  a.note = "备注";
  const AccountDraft d = AccountDraft::fromAccount(a);
  EXPECT_EQ(d.kind, AccountKind::liability);
  EXPECT_EQ(d.kindLabel, "信用卡");
  EXPECT_EQ(d.groupId, 3);
  EXPECT_EQ(d.name, a.name);
  EXPECT_EQ(d.institution, "招行");
  EXPECT_EQ(d.currency, "USD");
  EXPECT_EQ(d.balanceMinor, 1234);
  EXPECT_EQ(d.quantity, "1");
  EXPECT_EQ(d.costPrice, "2");
  EXPECT_EQ(d.latestPrice, "3");
  EXPECT_EQ(d.billDay, 5);
  EXPECT_EQ(d.repayDay, 25);
  EXPECT_EQ(d.maturityDate, a.maturityDate);
  EXPECT_EQ(d.rate, "3.5");
  EXPECT_FALSE(d.includeInStats);
  EXPECT_EQ(d.note, "备注");
}

}  // namespace
}  // namespace vellumar
