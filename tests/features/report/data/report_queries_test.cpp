#include "features/report/data/report_queries.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/utils/month.h"
#include "features/report/report_fixture.h"

namespace vellumar {
namespace {

FxTable usdAt7() { return FxTable({{"USD", *Decimal::parse("7")}}); }

// The currencies a table found without a rate (the streamed rows come in another order).
std::vector<std::string> missingOf(const FxTable& fx) {
  auto items = fx.missing().items();
  std::sort(items.begin(), items.end());
  return items;
}

class StreamedSums : public testing::ReportDbTest {
 protected:
  // The streamed shares of [from, to) for a type, and what they added to the missing set.
  std::vector<CategoryShare> streamedShares(const DateTime& from, const DateTime& to, TxType type, FxTable& fx) {
    const CategoryTree t = tree();
    CategoryShareTally tally(t, type, fx, "CNY");
    forEachTxAmount(*db, ledger, from, to, [&](const TxAmount& tx, FeedOrder order) { tally.add(tx, order); });
    return tally.result();
  }
};

// Months, categories, currencies (one with a rate, two without), transfers and rows without a
// category: the streamed sums are the sums of the listed rows, missing currencies included.
TEST_F(StreamedSums, GiveWhatTheListedRowsGive) {
  const DateTime jan = DateTime::local(2026, 1, 1), feb = DateTime::local(2026, 2, 1), mar = DateTime::local(2026, 3, 1);
  expense("三餐", 1250, jan);                               // the range's first instant
  expense("外卖", 3333, DateTime::local(2026, 1, 31, 23, 59, 59));
  income("工资", 1500000, DateTime::local(2026, 1, 10, 9));
  expense("打车", 999, DateTime::local(2026, 2, 3, 8), "USD");
  expense("三餐", 500, DateTime::local(2026, 2, 4, 8), "JPY");
  tx(TxType::transfer, 70000, DateTime::local(2026, 2, 5, 8), std::nullopt, "GBP");
  tx(TxType::expense, 1234, DateTime::local(2026, 2, 6, 8), std::nullopt);  // no category
  expense("三餐", 777, mar);                                // the range's end: outside
  expense("三餐", 888, DateTime::local(2025, 12, 31, 23, 59, 59));  // before it: outside
  const std::vector<std::string> keys = {"2026-01", "2026-02"};

  FxTable listed = usdAt7(), streamed = usdAt7();
  EXPECT_EQ(monthlyFlowsOf(*db, ledger, jan, mar, keys, streamed, "CNY"),
            monthlyFlows(txsBetween(jan, mar), keys, listed, "CNY"));
  EXPECT_EQ(missingOf(streamed), missingOf(listed));
  EXPECT_EQ(missingOf(streamed), (std::vector<std::string>{"GBP", "JPY"}));
  for (TxType type : {TxType::expense, TxType::income}) {
    FxTable a = usdAt7(), b = usdAt7();
    EXPECT_EQ(streamedShares(jan, mar, type, a), categoryShares(txsBetween(jan, mar), tree(), type, b, "CNY"));
    EXPECT_EQ(missingOf(a), missingOf(b));
  }
  // A month alone, as the budgets read it.
  FxTable a, b;
  const std::vector<BudgetEntry> budgets = {{1, std::nullopt, 100000}, {2, categoryId("餐饮"), 50000}};
  const CategoryTree t = tree();
  BudgetTally tally(budgets, t, a, "CNY");
  forEachTxAmount(*db, ledger, feb, mar, [&](const TxAmount& tx, FeedOrder) { tally.add(tx); });
  EXPECT_EQ(tally.result(), budgetProgress(budgets, txsBetween(feb, mar), t, b, "CNY"));
}

// Groups of equal amounts keep the order in which the newest-first list shows them first, whatever
// order the rows were stored (and are scanned) in: the newer row first, and at the same second the
// higher id first.
TEST_F(StreamedSums, EqualSharesKeepTheNewestFirstOrder) {
  const DateTime from = DateTime::local(2026, 1, 1), to = DateTime::local(2026, 2, 1);
  expense("交通", 500, DateTime::local(2026, 1, 5));   // stored first, newest-first it comes last
  expense("餐饮", 500, DateTime::local(2026, 1, 20));
  expense("购物", 500, DateTime::local(2026, 1, 9, 12));
  expense("居住", 500, DateTime::local(2026, 1, 9, 12));  // same second, higher id: before 购物
  FxTable a, b;
  const auto streamed = streamedShares(from, to, TxType::expense, a);
  ASSERT_EQ(streamed.size(), 4u);
  EXPECT_EQ(streamed[0].label, "餐饮");
  EXPECT_EQ(streamed[1].label, "居住");
  EXPECT_EQ(streamed[2].label, "购物");
  EXPECT_EQ(streamed[3].label, "交通");
  EXPECT_EQ(streamed, categoryShares(txsBetween(from, to), tree(), TxType::expense, b, "CNY"));
}

}  // namespace
}  // namespace vellumar
