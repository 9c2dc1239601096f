/*
 * Tests for the asset-record calculations, checked against fixed local dates. They cover three
 * areas. The first is which months of a year or month period count as not in the future. The
 * second is the record dialog's suggestion and prefill, built from transactions, monthly balance
 * rows, accounts and exchange rates. The third is the period arithmetic behind the asset tab:
 * deltas against the previous period, tiles per month and per year, and detail lines with
 * effective surpluses. Every delta and surplus is checked against int64 overflow, and any overflow
 * makes the whole call throw kAmountOutOfRange.
 */
#include "features/report/domain/asset_record_calc.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/errors.h"
#include "core/money/minor_units.h"
#include "features/report/domain/record_forms.h"
#include "features/report/report_fixture.h"

namespace vellumar {
namespace {

using testing::ReportDbTest;

// A year period expands to its months up to now's month, and a month period gives itself unless it
// lies after now's month. There is no lower bound, so 1999-12 still counts, and an unreadable
// period gives no months.
TEST(PeriodMonths, OnlyMonthsThatAreNotInTheFuture) {
  // Now is built as a local time, so the zone is pinned to keep month boundaries the same on every
  // machine.
  testing::ScopedTz tz("Asia/Shanghai");
  // Mid-March 2026 makes March the last month that is not in the future, so "2026" stops at
  // 2026-03 and 2026-04 gives nothing.
  const DateTime now = DateTime::local(2026, 3, 15, 10, 0);
  struct Case {
    const char* period;
    std::vector<std::string> months;
  };
  const std::vector<std::string> all2025 = {"2025-01", "2025-02", "2025-03", "2025-04", "2025-05", "2025-06",
                                            "2025-07", "2025-08", "2025-09", "2025-10", "2025-11", "2025-12"};
  const Case cases[] = {
      {"2026", {"2026-01", "2026-02", "2026-03"}},
      {"2025", all2025},
      {"2027", {}},
      {"2026-03", {"2026-03"}},
      {"2026-02", {"2026-02"}},
      {"2026-04", {}},
      {"1999-12", {"1999-12"}},
      {"20x6", {}},
  };
  // Streaming the period names the failing case in the output.
  for (const auto& c : cases) EXPECT_EQ(periodMonths(c.period, now), c.months) << c.period;
}

using SuggestAssetRecordTest = ReportDbTest;

// Expense and income are summed over the period's months up to now. Net worth is taken at the
// period's last counted month: each account's latest balance row at or before that month is
// carried forward, liabilities are subtracted and foreign rows are converted.
TEST_F(SuggestAssetRecordTest, SumsThePeriodsPastMonthsAndTakesTheLastMonthsNetWorth) {
  const DateTime now = DateTime::local(2026, 3, 15, 10, 0);
  const int64_t cash = account("现金", AccountKind::cash, 0);
  const int64_t card = account("信用卡", AccountKind::liability, 0);
  const int64_t usd = account("美元户", AccountKind::equity, 0, "USD");
  income("工资", 100000, DateTime::local(2025, 6, 10));
  expense("三餐", 20000, DateTime::local(2025, 12, 31, 23, 0));
  income("工资", 50000, DateTime::local(2026, 1, 10));
  expense("三餐", 10000, DateTime::local(2026, 3, 1));
  expense("三餐", 1000, DateTime::local(2026, 3, 2), "USD");  // 70.00 at rate 7
  // April lies after now's month, so its 99900 never reaches any sum, not even for "2026".
  expense("三餐", 99900, DateTime::local(2026, 4, 1));        // after now's month: never counted
  balanceRow(cash, "2025-11", 1000000);
  balanceRow(cash, "2025-12", 2000000);
  balanceRow(cash, "2026-02", 3000000);
  // This row is after March, so the "2026" net worth still reads cash from its 2026-02 row.
  balanceRow(cash, "2026-04", 9999900);
  balanceRow(card, "2026-01", 500000);
  balanceRow(usd, "2026-03", 100);  // 7.00

  struct Case {
    const char* period;
    AssetSuggestion expected;  // expense, income, net worth
  };
  // For "2026", expense is 10000 plus 1000 USD minor at rate 7, giving 17000. Net worth is cash
  // 3000000 from February, minus the 500000 card liability, plus 100 USD minor times 7. For "2025"
  // the card row of 2026-01 is not yet there, so net worth is only cash's 2025-12 row. For
  // "2025-10" no account has a row yet, so everything is 0.
  const Case cases[] = {
      {"2026", {10000 + 7000, 50000, 3000000 - 500000 + 700}},
      {"2025", {20000, 100000, 2000000}},
      {"2027", {0, 0, 0}},
      {"2026-04", {0, 0, 0}},
      {"2026-03", {17000, 0, 3000000 - 500000 + 700}},
      {"2026-02", {0, 0, 3000000 - 500000}},
      {"2025-10", {0, 0, 0}},
  };
  // The suggestion converts into "CNY"; USD is the only currency given a rate.
  FxTable fx({{"USD", *Decimal::parse("7")}});
  for (const auto& c : cases) {
    EXPECT_EQ(suggestAssetRecord(c.period, allTxs(), balances(), accounts(), fx, "CNY", now), c.expected)
        << c.period;
  }
}

// The dialog fills from the record when there is one, else from the suggestion, and only once
// every input has arrived.
TEST_F(SuggestAssetRecordTest, PrefillWaitsForEveryInput) {
  const DateTime now = DateTime::local(2026, 3, 15, 10, 0);
  const int64_t cash = account("现金", AccountKind::cash, 0);
  balanceRow(cash, "2026-02", 123456);
  income("工资", 700000, DateTime::local(2026, 3, 5));
  // The ledger, accounts, rows and transactions are loaded as separate inputs so each one can be
  // withheld as a null pointer below.
  const Ledger l = *db::selectOne<Ledger>(*db, "WHERE id = ?", ledger);
  const auto accs = accounts();
  const auto rows = balances();
  // Only March's transactions are passed, matching the period asked for.
  const auto txs = txsBetween(DateTime::local(2026, 3, 1), DateTime::local(2026, 4, 1));
  FxTable fx;
  // Without transactions there is no prefill yet.
  EXPECT_EQ(assetRecordPrefill("2026-03", std::nullopt, &l, &accs, &rows, nullptr, fx, now), std::nullopt);
  // A missing ledger also holds the prefill back.
  EXPECT_EQ(assetRecordPrefill("2026-03", std::nullopt, nullptr, &accs, &rows, &txs, fx, now), std::nullopt);
  const auto filled = assetRecordPrefill("2026-03", std::nullopt, &l, &accs, &rows, &txs, fx, now);
  ASSERT_TRUE(filled);
  // 700000 minor shows as "7000.00". The expense is 0 and shows blank. Net worth is the February
  // row of 123456 carried into March.
  EXPECT_EQ(filled->income, "7000.00");
  EXPECT_EQ(filled->expense, "");
  EXPECT_EQ(filled->netWorth, "1234.56");
  // A future month proposes nothing.
  EXPECT_EQ(assetRecordPrefill("2026-04", std::nullopt, &l, &accs, &rows, &txs, fx, now)->netWorth, "");

  AssetRecord stored;
  stored.period = "2026-03";
  stored.netWorthMinor = 100;
  stored.surplusMinor = 0;
  // A stored record fills the form on its own, so every other input may be null.
  const auto fromRecord = assetRecordPrefill("2026-03", stored, nullptr, nullptr, nullptr, nullptr, fx, now);
  EXPECT_EQ(fromRecord->netWorth, "1.00");
  // An unset income shows blank. A stored surplus of 0 still shows "0.00", unlike a zero in a
  // suggestion.
  EXPECT_EQ(fromRecord->income, "");
  EXPECT_EQ(fromRecord->surplus, "0.00");
}

// Builds a record with ledger 1, the given period and net worth, and every other field left at its
// default.
AssetRecord rec(const std::string& period, int64_t netWorth) {
  AssetRecord r;
  r.ledgerId = 1;
  r.period = period;
  r.netWorthMinor = netWorth;
  return r;
}

// A year is compared with the year before and a month with the month before, and January looks
// back to the previous December. The delta is the net-worth difference, and it is nullopt when
// either record is absent or the period is unreadable.
TEST(DeltaVsPrevious, ComparesAYearWithTheYearBeforeAndAMonthWithTheMonthBefore) {
  const std::vector<AssetRecord> records = {rec("2023", 10000), rec("2023-12", 5000), rec("2024", 30000),
                                            rec("2024-01", 8000), rec("2024-03", 1000), rec("2024-12", 0),
                                            rec("2025-01", -500)};
  struct Case {
    const char* period;
    std::optional<int64_t> delta;
  };
  // Checks: "2024-01" gives 8000 − 5000 = 3000. "2025-01" gives −500 − 0 = −500, because the
  // 2024-12 record holds 0 and still counts.
  const Case cases[] = {
      {"2024-01", 3000},        // January against the December before
      {"2024", 20000},
      {"2023", std::nullopt},   // no 2022
      {"2023-12", std::nullopt},
      {"2024-03", std::nullopt},  // no 2024-02
      {"2024-02", std::nullopt},  // no record of its own
      {"2025-01", -500},
      {"2025", std::nullopt},   // no year record; the months of 2024 do not stand in for one
      {"abcd", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(deltaVsPrevious(records, c.period), c.delta) << c.period;

  // A later record of the same period replaces the earlier one.
  auto again = records;
  again.push_back(rec("2023", 25000));
  // The later 2023 record holds 25000, so 30000 − 25000 = 5000.
  EXPECT_EQ(deltaVsPrevious(again, "2024"), 5000);
}

// Among records of the same period, the last one in list order is returned.
TEST(RecordOfPeriod, TheLaterRecordOfThePeriod) {
  std::vector<AssetRecord> records = {rec("2024", 1), rec("2024-01", 2), rec("2024", 3)};
  EXPECT_EQ(recordOfPeriod(records, "2024")->netWorthMinor, 3);
  EXPECT_EQ(recordOfPeriod(records, "2024-01")->netWorthMinor, 2);
  EXPECT_EQ(recordOfPeriod(records, "2025"), std::nullopt);
}

TEST(AssetRecordCalc, YearRangeLabelsAndSurplus) {
  testing::ScopedTz tz("Asia/Shanghai");
  // The selectable years run 50 years either side of now's year: 2026 gives 1976 to 2076.
  EXPECT_EQ(assetYearRange(DateTime::local(2026, 3, 15)), (std::pair<int, int>{1976, 2076}));
  EXPECT_EQ(assetPeriodLabel("2024"), "2024 年");
  EXPECT_EQ(assetPeriodLabel("2024-03"), "2024 年 3 月");
  EXPECT_EQ(assetPeriodLabel("2024-12"), "2024 年 12 月");
  EXPECT_EQ(previousPeriod("2024"), "2023");
  EXPECT_EQ(previousPeriod("2024-01"), "2023-12");

  AssetRecord r = rec("2024", 0);
  r.incomeMinor = 50000;
  r.expenseMinor = 80000;
  // Without a stored surplus, the effective surplus is income minus expense: 50000 − 80000 =
  // −30000.
  EXPECT_EQ(effectiveSurplus(r), -30000);
  r.surplusMinor = 0;
  // A stored surplus wins even at 0.
  EXPECT_EQ(effectiveSurplus(r), 0);
}

// The tab's figures: the tiles of a year or of the year records with their changes, and the detail
// lines with their effective surpluses; a change or a surplus beyond int64 refuses the whole view.
TEST(AssetRecordView, TilesLinesAndTheirChecks) {
  testing::ScopedTz tz("Asia/Shanghai");
  // This record has a stored surplus but no income or expense.
  AssetRecord onlySurplus = rec("2024-03", 700);
  onlySurplus.surplusMinor = 90;
  AssetRecord flows = rec("2024-01", 800);
  flows.incomeMinor = 500;
  flows.expenseMinor = 200;
  const std::vector<AssetRecord> records = {rec("2023", 100), rec("2023-12", 500), flows, onlySurplus, rec("2024", 400)};

  // The tiles are one per month from January to December of the given year. Each tile holds the
  // record if there is one and its delta against the month before.
  const auto months = monthTilesOf(records, 2024);
  ASSERT_EQ(months.size(), 12u);
  // The January delta is 800 against 2023-12's 500, giving 300.
  EXPECT_EQ(months[0], (AssetPeriodFigures{"2024-01", flows, 300}));
  EXPECT_EQ(months[1], (AssetPeriodFigures{"2024-02", std::nullopt, std::nullopt}));
  EXPECT_EQ(months[2], (AssetPeriodFigures{"2024-03", onlySurplus, std::nullopt}));  // no 2024-02 record
  EXPECT_EQ(months[11].period, "2024-12");

  // The year tiles come newest first. 2024 gives 400 − 100 = 300, and 2023 has no 2022 to compare
  // with.
  const auto years = yearTilesOf(records);
  ASSERT_EQ(years.size(), 2u);
  EXPECT_EQ(years[0], (AssetPeriodFigures{"2024", rec("2024", 400), 300}));
  EXPECT_EQ(years[1], (AssetPeriodFigures{"2023", rec("2023", 100), std::nullopt}));

  EXPECT_EQ(monthRecordsOf(records, 2024), (std::vector<AssetRecord>{flows, onlySurplus}));
  EXPECT_EQ(yearRecordsOf(records), (std::vector<AssetRecord>{rec("2023", 100), rec("2024", 400)}));
  // The input is given out of period order, so the sorted result shows the ascending order.
  const auto lines = recordLinesOf({onlySurplus, flows});
  ASSERT_EQ(lines.size(), 2u);
  // For flows the surplus is computed as 500 − 200 = 300 and the flag is false. For onlySurplus
  // the stored 90 is used and the flag is true.
  EXPECT_EQ(lines[0], (AssetRecordLine{flows, 300, false}));  // ascending by period
  EXPECT_EQ(lines[1], (AssetRecordLine{onlySurplus, 90, true}));

  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // kMax − (−kMax) cannot fit in int64, so the January 2024 delta overflows.
  const std::vector<AssetRecord> apart = {rec("2024-01", kMax), rec("2023-12", -kMax)};
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { monthTilesOf(apart, 2024); }, "none"), kAmountOutOfRange);
  // The 2023 tiles compare December with 2023-11, which is absent, so nothing overflows and
  // nothing throws.
  EXPECT_EQ(monthTilesOf(apart, 2023)[11].deltaMinor, std::nullopt);  // the year before still reads
  const std::vector<AssetRecord> years2 = {rec("2024", kMax), rec("2023", -kMax)};
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { yearTilesOf(years2); }, "none"), kAmountOutOfRange);
  // An income of kMax and an expense of −kMax make income minus expense overflow.
  AssetRecord wide = rec("2024", 0);
  wide.incomeMinor = kMax;
  wide.expenseMinor = -kMax;
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { recordLinesOf({wide}); }, "none"), kAmountOutOfRange);
  wide.surplusMinor = 5;  // a stored surplus is shown as it is
  // Once a surplus is stored, no subtraction takes place, so the line reads 5 instead of throwing.
  EXPECT_EQ(recordLinesOf({wide})[0].surplusMinor, 5);
}

}  // namespace
}  // namespace vellumar
