/*
 * Checks the number formatting used by the snapshot: one-decimal fixed text, ratio percentages,
 * annual rates taken as a root of a growth ratio, rounded means, Markdown tables and yuan-to-minor
 * conversion. Every rounding case is half away from zero on the exact decimal value, so boundary
 * inputs such as 0.05 are chosen on purpose.
 */
#include "features/snapshot/domain/snapshot_numbers.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace vellumar {
namespace {

// Unwraps the parse result, so only valid literals belong in the tables below.
Decimal dec(const char* text) { return Decimal::parse(text).value(); }

// Here 0.05 becomes 0.1 and -0.05 becomes -0.1. A value such as -0.04 rounds to zero yet keeps its
// minus sign.
TEST(SnapshotNumbersTest, Fixed1RoundsHalfAwayAndKeepsTheSignOfSmallNegatives) {
  struct Case {
    const char* value;
    const char* text;
  };
  const Case cases[] = {{"0", "0.0"},     {"0.05", "0.1"},    {"-0.05", "-0.1"}, {"-0.04", "-0.0"},
                        {"12.25", "12.3"}, {"3.14159", "3.1"}, {"-7", "-7.0"},   {"1234567.96", "1234568.0"}};
  for (const auto& c : cases) EXPECT_EQ(fixed1(dec(c.value)), c.text) << c.value;
  // One third does not terminate, so this checks that rounding works on a division result and not
  // only on parsed text.
  EXPECT_EQ(fixed1(Decimal::fromInt(1) / Decimal::fromInt(3)), "0.3");
  // ratioPercent scales by 100 first: 0.0675 becomes 6.75 and shows 6.8%.
  EXPECT_EQ(ratioPercent(dec("0.0675")), "6.8%");
  EXPECT_EQ(ratioPercent(dec("-0.0004")), "-0.0%");
}

// The rate is ratio^(1/years) − 1. For example, 4 over 2 years gives √4 − 1 = 1, or 100.0%.
// Rounding is applied to the exact root, so 1.0005 over one year is exactly 0.05% and goes up to
// 0.1%.
TEST(SnapshotNumbersTest, RootRatesAreRoundedFromTheExactValue) {
  struct Case {
    const char* ratio;
    int64_t years;
    const char* text;
  };
  const Case cases[] = {
      {"1000000/229000", 5, "34.3%"},  // 1000000 ÷ 229000 over five years
      {"4", 2, "100.0%"},              // an exact root
      {"1.21", 2, "10.0%"},
      {"1.0005", 1, "0.1%"},           // exactly 0.05 %: half away from zero
      {"0.9995", 1, "-0.1%"},          // exactly −0.05 %
      {"0.99999", 1, "-0.0%"},         // below zero but rounds to 0.0
      {"1", 7, "0.0%"},
      {"0.25", 2, "-50.0%"},
      {"2", 10, "7.2%"},               // 2^(1/10) = 1.07177…
  };
  for (const auto& c : cases) {
    Decimal ratio;
    const std::string r = c.ratio;
    // Ratios written as "a/b" are built by Decimal division to test roots of non-terminating
    // values.
    if (const auto slash = r.find('/'); slash != std::string::npos)
      ratio = dec(r.substr(0, slash).c_str()) / dec(r.substr(slash + 1).c_str());
    else
      ratio = dec(c.ratio);
    EXPECT_EQ(AnnualRate::root(ratio, c.years).percentText(), c.text) << c.ratio << " over " << c.years;
  }
  EXPECT_EQ(AnnualRate::exact(dec("-0.0675")).percentText(), "-6.8%");
  EXPECT_EQ(AnnualRate::exact(dec("0.0675")).percentText(), "6.8%");
  // approx truncates to the given digits: √2 − 1 = 0.4142135… gives 0.414213 and not 0.414214.
  EXPECT_EQ(AnnualRate::root(dec("4"), 2).approx(4), dec("1"));
  EXPECT_EQ(AnnualRate::root(dec("2"), 2).approx(6), dec("0.414213"));
  // A zero ratio and a zero year count are both rejected.
  EXPECT_THROW(AnnualRate::root(dec("0"), 2), std::invalid_argument);
  EXPECT_THROW(AnnualRate::root(dec("2"), 0), std::invalid_argument);
}

TEST(SnapshotNumbersTest, MeansTablesAndYuan) {
  // An empty list has no mean. {1, 2} averages 1.5 and rounds away from zero to 2, and {-1, -2}
  // gives -2. Two INT64_MAX values return INT64_MAX, so summing does not overflow.
  EXPECT_EQ(roundedMean({}), std::nullopt);
  EXPECT_EQ(roundedMean({1, 2}), 2);
  EXPECT_EQ(roundedMean({-1, -2}), -2);
  EXPECT_EQ(roundedMean({INT64_MAX, INT64_MAX}), INT64_MAX);
  // The third argument lists the indices of right-aligned columns, which get "---:".
  EXPECT_EQ(markdownTable({"月份", "储蓄率"}, {{"2025-03", "12.5%"}}, {1}),
            "| 月份 | 储蓄率 |\n|---|---:|\n| 2025-03 | 12.5% |\n");
  // With no rows the table is the header and the alignment line only.
  EXPECT_EQ(markdownTable({"a", "b", "c"}, {}, {0, 2}), "| a | b | c |\n|---:|---|---:|\n");
  EXPECT_EQ(yuanToMinor(500000), 50000000);
  // Scaling by 100 would overflow here, so ArgumentError is thrown.
  EXPECT_THROW(yuanToMinor(INT64_MAX / 10), ArgumentError);
}

}  // namespace
}  // namespace vellumar
