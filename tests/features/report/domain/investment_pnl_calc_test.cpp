/*
 * Tests for investment profit-and-loss rates and the yearly overview. A rate label is P&L ÷
 * principal × 100 with one decimal, rounded half away from zero, and computed exactly even past
 * int64. A label needs a positive principal. A year's label divides the summed P&L by the summed
 * principal. The overview groups records into years and counts profitable years. A P&L sum that
 * overflows int64 throws kAmountOutOfRange.
 */
#include "features/report/domain/investment_pnl_calc.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/errors.h"
#include "core/money/minor_units.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

// Two of these no longer fit in int64.
constexpr int64_t kHalfOfInt64 = std::numeric_limits<int64_t>::max() / 2 + 1;

// A positive result keeps "+" even when it rounds to 0.0, and only an exact 0 shows no sign. A
// missing, zero or negative principal gives no label.
TEST(PnlRateLabel, Cases) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t pnl;
    std::optional<int64_t> principal;
    std::optional<std::string> label;
  };
  // Checks: kMax over 1 gives kMax × 100, printed as kMax's digits followed by "00.0%". int64 min
  // is multiplied the same way without overflowing.
  const Case cases[] = {
      {300000, 2000000, "+15.0%"},
      {-150000, 1000000, "-15.0%"},
      {0, 500000, "0.0%"},
      {100, std::nullopt, std::nullopt},
      {100, 0, std::nullopt},
      {100, -500, std::nullopt},
      {1, 3, "+33.3%"},
      {2, 3, "+66.7%"},
      {-2, 3, "-66.7%"},
      {1, 8, "+12.5%"},       // exact tie: half away from zero
      {-1, 8, "-12.5%"},
      {1, 16, "+6.3%"},       // 6.25 → 6.3
      {-1, 16, "-6.3%"},
      {1, 100000, "+0.0%"},   // above 0, rounds to 0.0: still "+"
      {-1, 100000, "-0.0%"},
      {1000000, 100, "+1000000.0%"},
      {kMax, 1, "+" + std::to_string(kMax) + "00.0%"},
      {std::numeric_limits<int64_t>::min(), 1, "-922337203685477580800.0%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pnlRateLabel(c.pnl, c.principal), c.label) << c.pnl << " / " << c.principal.value_or(-1);
  }
}

TEST(YearGroupRateLabel, Cases) {
  struct Case {
    std::vector<PnlRateRow> rows;
    std::optional<std::string> label;
  };
  // Checks: (100000 − 40000) ÷ 5000000 gives +1.2%. A single row without a positive principal
  // drops the label, whatever its position.
  const Case cases[] = {
      // Σ P&L ÷ Σ principal, not the rows' +10.0% and -1.0% averaged.
      {{{100000, 1000000}, {-40000, 4000000}}, "+1.2%"},
      {{{300000, 2000000}}, "+15.0%"},
      {{{100000, 1000000}, {-100000, 1000000}}, "0.0%"},
      {{{100000, 1000000}, {5000, std::nullopt}}, std::nullopt},
      {{{100000, 1000000}, {5000, 0}}, std::nullopt},
      {{{5000, std::nullopt}, {100000, 1000000}}, std::nullopt},
      {{}, std::nullopt},
      // Sums beyond int64 are still exact.
      {{{kHalfOfInt64, kHalfOfInt64}, {kHalfOfInt64, kHalfOfInt64}}, "+100.0%"},
  };
  for (const auto& c : cases) EXPECT_EQ(yearGroupRateLabel(c.rows), c.label);
}

// Builds a P&L row for ledger 1 with a fixed asset class.
InvestmentPnl pnl(int64_t id, int64_t year, const std::string& channel, int64_t pnlMinor,
                  std::optional<int64_t> principal) {
  InvestmentPnl r;
  r.id = id;
  r.ledgerId = 1;
  r.year = year;
  r.channel = channel;
  r.assetClass = "指数基金";
  r.pnlMinor = pnlMinor;
  r.principalMinor = principal;
  return r;
}

TEST(PnlOverview, YearsNewestFirstWithSumsRatesAndProfitableYears) {
  // As the store lists them: year descending, channel ascending.
  const std::vector<InvestmentPnl> rows = {
      pnl(3, 2025, "A 股券商", -30000, 100000), pnl(4, 2025, "香港银行", 30000, std::nullopt),
      pnl(1, 2024, "银行 App", 120000, 1000000), pnl(2, 2023, "A 股券商", -5000, 50000)};
  // The rows are already in year-descending order, and each year keeps its rows in input order.
  const PnlOverview o = pnlOverview(rows);
  // 2025 nets to 0, so the total is 0 + 120000 − 5000.
  EXPECT_EQ(o.totalPnlMinor, 120000 - 5000);
  ASSERT_EQ(o.years.size(), 3u);
  EXPECT_EQ(o.years[0].year, 2025);
  EXPECT_EQ(o.years[0].pnlMinor, 0);  // at exactly 0: not profitable
  // The 2025 row from 香港银行 lacks a principal, so the year has no rate.
  EXPECT_EQ(o.years[0].rateLabel, std::nullopt);
  EXPECT_EQ(o.years[0].records, (std::vector<InvestmentPnl>{rows[0], rows[1]}));
  EXPECT_EQ(o.years[1].year, 2024);
  EXPECT_EQ(o.years[1].rateLabel, "+12.0%");
  EXPECT_EQ(o.years[2].year, 2023);
  // −5000 ÷ 50000 gives −10.0%.
  EXPECT_EQ(o.years[2].rateLabel, "-10.0%");
  // Only a year whose sum is above 0 counts, so just 2024 does.
  EXPECT_EQ(o.profitableYears, 1);

  EXPECT_EQ(pnlOverview({}), PnlOverview{});
  // The year-group rate above stays exact past int64, but the overview's P&L sum of these two rows
  // is refused.
  const std::vector<InvestmentPnl> huge = {pnl(1, 2024, "a", kHalfOfInt64, 1),
                                           pnl(2, 2024, "b", kHalfOfInt64, 1)};
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { pnlOverview(huge); }, "none"), kAmountOutOfRange);
}

}  // namespace
}  // namespace vellumar
