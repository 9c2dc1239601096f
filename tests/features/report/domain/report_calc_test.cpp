/*
 * Tests for the report calculations over transactions, balance rows and budgets, run against a
 * test database. They cover monthly income and expense flows with saving rates, the net-worth
 * series, budget progress by scope, and category shares folded into their root categories. Each
 * calculation converts amounts into a base currency through an FxTable. A currency without a rate
 * counts at face value, and its code is recorded in the table's missing list for the caller to
 * read afterwards. Sums beyond int64 throw kAmountOutOfRange.
 */
#include "features/report/domain/report_calc.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/errors.h"
#include "core/money/minor_units.h"
#include "features/ledger/data/ledger_repository.h"
#include "features/report/report_fixture.h"
#include "core/db/settings_repository.h"

namespace vellumar {
namespace {

// Two of these no longer fit in int64.
constexpr int64_t kHalfOfInt64 = std::numeric_limits<int64_t>::max() / 2 + 1;

using testing::ReportDbTest;

// A table where USD converts at rate 7 and no other currency has a rate.
FxTable usdAt7() { return FxTable({{"USD", *Decimal::parse("7")}}); }

std::vector<std::string> missingOf(const FxTable& fx) { return fx.missing().items(); }

// ---- monthlyFlows ---------------------------------------------------------------------------------

using MonthlyFlowsTest = ReportDbTest;

// Each key still gets one flow. A zero income gives no saving rate.
TEST_F(MonthlyFlowsTest, NoTransactionsGiveOneEmptyFlowPerKey) {
  FxTable fx;
  const auto flows = monthlyFlows(allTxs(), {"2026-01", "2026-02"}, fx, "CNY");
  EXPECT_EQ(flows, (std::vector<MonthFlow>{{"2026-01", 0, 0}, {"2026-02", 0, 0}}));
  EXPECT_EQ(flows[0].savingRate(), std::nullopt);
}

// Month boundaries are local: 23:59:59 on 31 March counts in March. In April the USD income
// becomes 1000 × 7 = 7000, and the expense is 100 plus 500 JPY at face value, giving 600.
TEST_F(MonthlyFlowsTest, SumsPerMonthConvertingEveryTransaction) {
  const int64_t cash = account("现金", AccountKind::cash, 0);
  const int64_t card = account("美元卡", AccountKind::cash, 0, "USD");
  income("工资", 100000, DateTime::local(2026, 3, 5));
  expense("三餐", 150000, DateTime::local(2026, 3, 31, 23, 59, 59));
  expense("打车", 100, DateTime::local(2026, 4, 1));                   // first instant of April
  income("奖金", 1000, DateTime::local(2026, 4, 2), "USD");             // 10.00 USD at rate 7: 70.00
  expense("三餐", 500, DateTime::local(2026, 4, 3), "JPY");             // no rate: face value, noted
  expense("三餐", 999, DateTime::local(2026, 5, 1));                    // month not asked for: dropped
  // A transfer counts in neither sum, yet its currency is looked up like any other.
  TxDraft t;
  t.type = TxType::transfer;
  t.amountMinor = 99999;
  t.currency = "GBP";
  t.occurredAt = DateTime::local(2026, 3, 6);
  t.accountId = cash;
  t.toAccountId = card;
  // The transfer is written straight to the database.
  testing::insertAsFound(*db, TransactionRepository::companion(ledger, t));

  FxTable fx = usdAt7();
  const auto flows = monthlyFlows(allTxs(), {"2026-02", "2026-03", "2026-04"}, fx, "CNY");
  ASSERT_EQ(flows.size(), 3u);
  EXPECT_EQ(flows[0], (MonthFlow{"2026-02", 0, 0}));
  EXPECT_EQ(flows[1], (MonthFlow{"2026-03", 100000, 150000}));
  EXPECT_EQ(flows[2], (MonthFlow{"2026-04", 7000, 600}));
  // (100000 − 150000) ÷ 100000 gives −0.5.
  EXPECT_DOUBLE_EQ(*flows[1].savingRate(), -0.5);
  EXPECT_DOUBLE_EQ(*flows[2].savingRate(), (7000.0 - 600.0) / 7000.0);
  auto missing = missingOf(fx);
  // The missing list is sorted because the test does not rely on its order.
  std::sort(missing.begin(), missing.end());
  EXPECT_EQ(missing, (std::vector<std::string>{"GBP", "JPY"}));
}

TEST_F(MonthlyFlowsTest, SavingRateCases) {
  struct Case {
    int64_t income, expense;
    std::optional<double> rate;
  };
  // Checks: a zero income gives no rate, and 3 income with 1 expense gives 2/3.
  const Case cases[] = {
      {100000, 150000, -0.5}, {100000, 0, 1.0}, {100000, 100000, 0.0}, {0, 5000, std::nullopt},
      {0, 0, std::nullopt},   {3, 1, 2.0 / 3.0},
  };
  for (const auto& c : cases) {
    const MonthFlow f{"2026-01", c.income, c.expense};
    EXPECT_EQ(f.savingRate(), c.rate) << c.income << " / " << c.expense;
  }
}

TEST_F(MonthlyFlowsTest, GivenKeysKeepTheirOrderAndUnreadableKeysStayEmpty) {
  expense("三餐", 100, DateTime::local(2026, 1, 10));
  expense("三餐", 200, DateTime::local(2026, 2, 10));
  FxTable fx;
  // Keys are echoed in the order given. A duplicate key is filled each time, and a malformed key
  // such as "2026-1" or "" gives a zero flow.
  const auto flows = monthlyFlows(allTxs(), {"2026-02", "2026-1", "", "2026-01", "2026-02"}, fx, "CNY");
  EXPECT_EQ(flows, (std::vector<MonthFlow>{{"2026-02", 0, 200},
                                           {"2026-1", 0, 0},
                                           {"", 0, 0},
                                           {"2026-01", 0, 100},
                                           {"2026-02", 0, 200}}));
}

TEST_F(MonthlyFlowsTest, ASumBeyondInt64IsRefused) {
  // Two incomes just over half of int64 each, in the same month, overflow the sum.
  tx(TxType::income, kHalfOfInt64, DateTime::local(2026, 1, 10), categoryId("工资"));
  tx(TxType::income, kHalfOfInt64, DateTime::local(2026, 1, 11), categoryId("工资"));
  FxTable fx;
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { monthlyFlows(allTxs(), {"2026-01"}, fx, "CNY"); }, "none"),
            kAmountOutOfRange);
}

TEST(MonthFlowSurplus, IncomeMinusExpenseChecked) {
  EXPECT_EQ((MonthFlow{"2026-01", 1000, 1500}.surplusMinor()), -500);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // kMax − (−1) overflows the surplus.
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { (void)MonthFlow{"2026-01", kMax, -1}.surplusMinor(); }, "none"),
            kAmountOutOfRange);
}

// ---- netWorthSeries -------------------------------------------------------------------------------

using NetWorthSeriesTest = ReportDbTest;

// Each month carries every counted account's latest row at or before it. Liability rows go to the
// second figure. A hidden account still counts when it is included in stats, and an account
// excluded from stats never counts.
TEST_F(NetWorthSeriesTest, CarriesTheLatestRowForwardAndSplitsLiabilities) {
  const int64_t cash = account("现金", AccountKind::cash, 0);
  const int64_t card = account("信用卡", AccountKind::liability, 0);
  const int64_t usd = account("美元户", AccountKind::equity, 0, "USD");
  const int64_t hidden = account("藏起来的", AccountKind::other, 0);
  const int64_t outside = account("不计入", AccountKind::cash, 0);
  const int64_t noRows = account("没有记录", AccountKind::cash, 0);
  setAccountFlags(hidden, /*includeInStats=*/true, /*hidden=*/true);
  setAccountFlags(outside, /*includeInStats=*/false, /*hidden=*/false);
  (void)noRows;

  balanceRow(cash, "2024-03", 100000);
  balanceRow(cash, "2024-05", 300000);
  balanceRow(cash, "2024-01", 50000);  // written out of order: rows are sorted by month
  balanceRow(card, "2024-02", 500000);
  balanceRow(usd, "2024-04", 1000);
  balanceRow(hidden, "2024-03", 7);
  balanceRow(outside, "2024-01", 999999);

  FxTable fx = usdAt7();
  // The months include one before any row and one after the last row, to show the zero start and
  // the carry forward.
  const auto points = netWorthSeries(balances(), accounts(), {"2023-12", "2024-01", "2024-02", "2024-03", "2024-04",
                                                              "2024-05", "2024-06"},
                                     fx, "CNY");
  // Checks: 2024-03 is cash's 100000 plus the hidden account's 7. From 2024-04 the 1000 USD row
  // adds 7000.
  const std::vector<NetWorthPoint> expected = {
      {"2023-12", 0, 0},
      {"2024-01", 50000, 0},
      {"2024-02", 50000, 500000},
      {"2024-03", 100007, 500000},
      {"2024-04", 100007 + 7000, 500000},
      {"2024-05", 300007 + 7000, 500000},
      {"2024-06", 300007 + 7000, 500000},
  };
  EXPECT_EQ(points, expected);
  // The net figure is assets minus liabilities, here below zero.
  EXPECT_EQ(points[2].netMinor(), 50000 - 500000);
  // USD has a rate and every other account is in the base currency, so nothing is missing.
  EXPECT_TRUE(fx.missing().empty());
}

TEST_F(NetWorthSeriesTest, AForeignAccountWithoutRateCountsAtFaceValue) {
  const int64_t a = account("日元", AccountKind::cash, 0, "JPY");
  balanceRow(a, "2024-03", 12345);
  FxTable fx;
  const auto points = netWorthSeries(balances(), accounts(), {"2024-02", "2024-03"}, fx, "CNY");
  // The 12345 JPY counts as it is, and JPY is noted as missing.
  EXPECT_EQ(points, (std::vector<NetWorthPoint>{{"2024-02", 0, 0}, {"2024-03", 12345, 0}}));
  EXPECT_EQ(missingOf(fx), std::vector<std::string>{"JPY"});
}

// ---- budgetProgress -------------------------------------------------------------------------------

using BudgetProgressTest = ReportDbTest;

TEST_F(BudgetProgressTest, EachBudgetTakesItsScope) {
  SettingsRepository settings(*db);
  // A second ledger supplies a category that this ledger's tree does not contain.
  const int64_t other = LedgerRepository(*db, settings).create("另一个", "CNY");
  const int64_t foreignCategory = testing::categoryIdByName(*db, other, "三餐");
  const DateTime at = DateTime::local(2026, 12, 5);
  expense("三餐", 10000, at);
  expense("外卖", 20000, at);
  expense("餐饮", 5000, at);
  expense("打车", 3000, at);
  expense("外卖", 100, at, "USD");                       // 7.00 at rate 7
  tx(TxType::expense, 700, at, std::nullopt);            // no category
  tx(TxType::expense, 1100, at, foreignCategory);        // a category this ledger's tree lacks
  income("工资", 999999, at);                            // not spending

  const int64_t dining = categoryId("餐饮");
  const int64_t takeaway = categoryId("外卖");
  const std::vector<BudgetEntry> budgets = {
      {1, std::nullopt, 300000}, {2, dining, 100000}, {3, takeaway, 50000}, {4, foreignCategory, 2000},
      {5, categoryId("交通"), 8000}, {6, categoryId("购物"), 1},
  };
  FxTable fx = usdAt7();
  const auto progress = budgetProgress(budgets, allTxs(), tree(), fx, "CNY");
  // Checks: a budget without a category takes every expense, whatever its category, but no income.
  // 餐饮 takes its own expense and its children's, while 外卖 is labelled by its path. The foreign
  // category shows as "未分类" yet matches its own 1100 by id. Results follow the budget order, and a
  // budget with nothing spent shows 0.
  const std::vector<BudgetProgress> expected = {
      {"总支出", 300000, 10000 + 20000 + 5000 + 3000 + 700 + 700 + 1100},
      {"餐饮", 100000, 10000 + 20000 + 5000 + 700},
      {"餐饮 / 外卖", 50000, 20000 + 700},
      {"未分类", 2000, 1100},
      {"交通", 8000, 3000},
      {"购物", 1, 0},
  };
  EXPECT_EQ(progress, expected);
}

TEST_F(BudgetProgressTest, NoBudgetsNoLookUps) {
  expense("三餐", 100, DateTime::local(2026, 12, 5), "JPY");
  FxTable fx;
  EXPECT_TRUE(budgetProgress({}, allTxs(), tree(), fx, "CNY").empty());
  // With no budgets, the JPY transaction is never converted, so nothing is noted.
  EXPECT_TRUE(fx.missing().empty());
}

TEST_F(BudgetProgressTest, EntriesComeFromBudgetRowsInTheirOrder) {
  const std::vector<Budget> rows = {{7, ledger, std::nullopt, 100}, {3, ledger, 42, 200}};
  // Each entry keeps the row's id, category and amount, drops the ledger, and follows the rows'
  // order.
  EXPECT_EQ(budgetEntriesOf(rows), (std::vector<BudgetEntry>{{7, std::nullopt, 100}, {3, 42, 200}}));
}

// ---- categoryShares -------------------------------------------------------------------------------

using CategorySharesTest = ReportDbTest;

TEST_F(CategorySharesTest, ChildrenFoldIntoTheirRootLargestFirstTiesKeepFirstAppearance) {
  // The list runs newest first, so the latest transaction's group appears first.
  expense("打车", 40000, DateTime::local(2026, 12, 9));
  expense("三餐", 10000, DateTime::local(2026, 12, 8));
  expense("外卖", 30000, DateTime::local(2026, 12, 7));
  tx(TxType::expense, 5000, DateTime::local(2026, 12, 6), std::nullopt);
  expense("房租", 5000, DateTime::local(2026, 12, 5));
  income("工资", 900000, DateTime::local(2026, 12, 4));
  FxTable fx;
  // Checks: 交通 and 餐饮 both reach 40000. 交通's transaction is the newest, so it comes first. 未分类 at
  // 5000 precedes 居住 for the same reason. Each share is its amount over the 90000 total.
  const auto shares = categoryShares(allTxs(), tree(), TxType::expense, fx, "CNY");
  ASSERT_EQ(shares.size(), 4u);
  EXPECT_EQ(shares[0].label, "交通");
  EXPECT_EQ(shares[1].label, "餐饮");
  EXPECT_EQ(shares[2].label, "未分类");
  EXPECT_EQ(shares[3].label, "居住");
  EXPECT_EQ(shares[0].amountMinor, 40000);
  EXPECT_EQ(shares[1].amountMinor, 40000);
  EXPECT_DOUBLE_EQ(shares[0].share, 40000.0 / 90000.0);
  EXPECT_DOUBLE_EQ(shares[3].share, 5000.0 / 90000.0);

  const auto incomeShares = categoryShares(allTxs(), tree(), TxType::income, fx, "CNY");
  // Income shares are taken separately and count only the income.
  EXPECT_EQ(incomeShares, (std::vector<CategoryShare>{{"工资", 900000, 1.0}}));
}

TEST_F(CategorySharesTest, EdgeCases) {
  const DateTime at = DateTime::local(2026, 12, 5);
  FxTable fx;
  // Nothing of the type: empty.
  income("工资", 100, at);
  EXPECT_TRUE(categoryShares(allTxs(), tree(), TxType::expense, fx, "CNY").empty());
  // Without any category: one share "未分类" of the whole.
  tx(TxType::expense, 300, at, std::nullopt);
  tx(TxType::expense, 200, at, std::nullopt);
  // Uncategorized transactions are merged into a single "未分类" share.
  EXPECT_EQ(categoryShares(allTxs(), tree(), TxType::expense, fx, "CNY"),
            (std::vector<CategoryShare>{{"未分类", 500, 1.0}}));
}

TEST_F(CategorySharesTest, AZeroTotalGivesZeroShares) {
  // Amounts of 0 cannot be typed, but an old file or a raw write may hold them.
  tx(TxType::expense, 0, DateTime::local(2026, 12, 5), categoryId("三餐"));
  tx(TxType::expense, 0, DateTime::local(2026, 12, 4), categoryId("打车"));
  FxTable fx;
  // A zero total gives shares of 0.0 instead of dividing by zero. The tie keeps newest-first
  // order, so 餐饮 from 5 December precedes 交通.
  EXPECT_EQ(categoryShares(allTxs(), tree(), TxType::expense, fx, "CNY"),
            (std::vector<CategoryShare>{{"餐饮", 0, 0.0}, {"交通", 0, 0.0}}));
}

}  // namespace
}  // namespace vellumar
