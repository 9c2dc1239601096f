// The overview's figures: saving rate, budget status, recent transactions' titles.
#include "features/overview/domain/overview_figures.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/errors.h"
#include "core/money/minor_units.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

// The rate is (income − expense) / income, to one decimal; the fields are month, income and
// expense in minor units. Zero income gives "—". 1,000 in and 1,500 out gives −50.0%. 3,000 in and
// 1,000 out gives 66.7%.
TEST(OverviewFiguresTest, SavingRate) {
  EXPECT_EQ(savingRateText({"2026-03", 0, 50000}), "—");
  EXPECT_EQ(savingRateText({"2026-03", 100000, 150000}), "-50.0%");
  EXPECT_EQ(savingRateText({"2026-03", 300000, 100000}), "66.7%");
  EXPECT_EQ(savingRateText({"2026-03", 100000, 100000}), "0.0%");
}

TEST(OverviewFiguresTest, ThisMonthsFlowIsCheckedAndInTheBaseCurrency) {
  testing::ScopedTz tz("Asia/Shanghai");
  const DateTime now = DateTime::local(2026, 3, 15, 12);
  // The record's currency defaults to CNY, the base currency, so the empty FxTable needs no rates.
  auto tx = [](TxType type, int64_t amount, const DateTime& at, const std::string& currency = "CNY") {
    TxRecord r;
    r.type = type;
    r.amountMinor = amount;
    r.occurredAt = at;
    r.currency = currency;
    return r;
  };
  FxTable fx;
  // An empty list still gives the month of now, with zero totals.
  EXPECT_EQ(thisMonthFlow({}, fx, "CNY", now), (MonthFlow{"2026-03", 0, 0}));
  const std::vector<TxRecord> month = {tx(TxType::income, 10000, DateTime::local(2026, 3, 1)),
                                       tx(TxType::expense, 2500, DateTime::local(2026, 3, 14)),
                                       tx(TxType::transfer, 999, DateTime::local(2026, 3, 2)),
                                       tx(TxType::expense, 100, DateTime::local(2026, 2, 28))};  // another month
  // Only this month's income and expense count. The transfer and the 28 February expense are left
  // out.
  EXPECT_EQ(thisMonthFlow(month, fx, "CNY", now), (MonthFlow{"2026-03", 10000, 2500}));
  // half is 2^62. Two of them add up to 2^63, one more than the int64 maximum, so the total
  // overflows and must throw kAmountOutOfRange instead of wrapping.
  const int64_t half = std::numeric_limits<int64_t>::max() / 2 + 1;
  const std::vector<TxRecord> huge = {tx(TxType::expense, half, DateTime::local(2026, 3, 1)),
                                      tx(TxType::expense, half, DateTime::local(2026, 3, 2))};
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { thisMonthFlow(huge, fx, "CNY", now); }, "none"), kAmountOutOfRange);
}

TEST(OverviewFiguresTest, BudgetStatus) {
  // Each case lists the budget, the amount spent, the status text, the tone and the ratio.
  struct Case {
    int64_t budget, spent;
    const char* text;
    BudgetTone tone;
    double ratio;
  };
  // The ratio is spent/budget, capped at 1.0 and never below 0. From 80% up to and including 100%
  // the status is Near, and above 100% it is Over. A zero budget or a negative spend stays Normal
  // at 0. Each status text starts with two spaces so it can follow the figures.
  for (const Case& c : {Case{100000, 80000, "  接近上限", BudgetTone::Near, 0.8},
                        Case{100000, 100000, "  接近上限", BudgetTone::Near, 1.0},
                        Case{100000, 100001, "  已超支", BudgetTone::Over, 1.0},
                        Case{100000, 79999, "", BudgetTone::Normal, 0.79999},
                        Case{0, 5000, "", BudgetTone::Normal, 0.0},
                        Case{100000, -500, "", BudgetTone::Normal, 0.0}}) {
    const BudgetStatus s = budgetStatusOf({"总预算", c.budget, c.spent});
    EXPECT_EQ(s.text, c.text) << c.budget << " " << c.spent;
    EXPECT_EQ(s.tone, c.tone) << c.budget << " " << c.spent;
    EXPECT_DOUBLE_EQ(s.ratio, c.ratio) << c.budget << " " << c.spent;
  }
}

TEST(OverviewFiguresTest, RecentTitlesAndCount) {
  CategoryTree tree({LedgerCategory{1, 1, CategoryType::expense, std::nullopt, "餐饮", 0, false},
                     LedgerCategory{2, 1, CategoryType::expense, 1, "三餐", 0, false}});
  TxRecord transfer;
  transfer.type = TxType::transfer;
  // A transfer is titled "转账" whether or not it stores a category, and even without a tree.
  EXPECT_EQ(recentTxTitle(transfer, tree), "转账");
  transfer.categoryId = 2;  // stored by an earlier build: a transfer all the same
  EXPECT_EQ(recentTxTitle(transfer, tree), "转账");
  EXPECT_EQ(recentTxTitle(transfer, std::nullopt), "转账");
  TxRecord meal;
  meal.categoryId = 2;
  // Any other record shows its parent / child category path. That is empty when no tree is loaded,
  // and "未分类" when the id is unknown or absent.
  EXPECT_EQ(recentTxTitle(meal, tree), "餐饮 / 三餐");
  EXPECT_EQ(recentTxTitle(meal, std::nullopt), "");
  meal.categoryId = 99;
  EXPECT_EQ(recentTxTitle(meal, tree), "未分类");
  meal.categoryId.reset();  // its category deleted: no transfer
  EXPECT_EQ(recentTxTitle(meal, tree), "未分类");

  // The ids run from 10 down to 1, and eight are kept: 10 through 3.
  std::vector<TxRecord> ten(10);
  for (int i = 0; i < 10; ++i) ten[i].id = 10 - i;
  const auto shown = recentTransactions(ten);
  ASSERT_EQ(shown.size(), 8u);
  EXPECT_EQ(shown.front().id, 10);
  EXPECT_EQ(shown.back().id, 3);
}

TEST(OverviewFiguresTest, ReviewedOnlyInTheSameMonth) {
  // The stored month must equal the current month exactly. With no stored month, the month is not
  // reviewed.
  EXPECT_TRUE(reviewedThisMonth(std::string("2026-03"), "2026-03"));
  EXPECT_FALSE(reviewedThisMonth(std::string("2026-03"), "2026-04"));
  EXPECT_FALSE(reviewedThisMonth(std::nullopt, "2026-03"));
}

}  // namespace
}  // namespace vellumar
