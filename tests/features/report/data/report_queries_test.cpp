#include "features/report/data/report_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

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

// The rows of a few months: per account the latest row at or before the first month and the rows
// after it up to the last; the series over them equals the series over the whole history for every
// month of the range.
using BalanceRows = testing::ReportDbTest;

TEST_F(BalanceRows, BetweenTwoMonthsTheyGiveTheWholeHistorysSeries) {
  const int64_t cash = account("现金", AccountKind::cash, 0);
  const int64_t card = account("信用卡", AccountKind::liability, 0);
  const int64_t fund = account("基金", AccountKind::equity, 0, "USD");
  const int64_t late = account("新开户", AccountKind::cash, 0);
  account("空账户", AccountKind::cash, 0);  // no rows at all
  const int64_t elsewhere = account("别的账本", AccountKind::cash, 0, "CNY",
                                    db::insert(*db, LedgersCompanion().set(&Ledger::name, "另一个")));
  balanceRow(cash, "2025-01", 100);
  balanceRow(cash, "2025-11", 200);  // the latest before the range: carried into it
  balanceRow(cash, "2026-02", 300);
  balanceRow(cash, "2026-05", 400);  // after the range
  balanceRow(card, "2025-12", 50);
  balanceRow(card, "2026-01", 60);   // on the first month: the older rows are not needed
  balanceRow(fund, "2024-06", 7);    // the only row, long before
  balanceRow(late, "2026-03", 900);  // none before the range
  balanceRow(elsewhere, "2026-02", 1);

  auto sorted = [](std::vector<BalanceRecord> rows) {
    std::sort(rows.begin(), rows.end(), [](const BalanceRecord& a, const BalanceRecord& b) {
      return std::tie(a.accountId, a.month) < std::tie(b.accountId, b.month);
    });
    return rows;
  };
  const auto between = sorted(balanceHistoryBetween(*db, ledger, "2026-01", "2026-03"));
  EXPECT_EQ(between, (std::vector<BalanceRecord>{{cash, "2025-11", 200},
                                                 {cash, "2026-02", 300},
                                                 {card, "2026-01", 60},
                                                 {fund, "2024-06", 7},
                                                 {late, "2026-03", 900}}));
  const std::vector<std::string> keys = {"2026-01", "2026-02", "2026-03"};
  FxTable a = usdAt7(), b = usdAt7();
  EXPECT_EQ(netWorthSeries(between, accounts(), keys, a, "CNY"), netWorthSeries(balances(), accounts(), keys, b, "CNY"));
  // One month alone, as the last advice's net worth reads it.
  EXPECT_EQ(sorted(balanceHistoryBetween(*db, ledger, "2026-02", "2026-02")),
            (std::vector<BalanceRecord>{{cash, "2026-02", 300}, {card, "2026-01", 60}, {fund, "2024-06", 7}}));
  // Before any row: nothing.
  EXPECT_TRUE(balanceHistoryBetween(*db, ledger, "2020-01", "2024-05").empty());
}

}  // namespace
}  // namespace vellumar
