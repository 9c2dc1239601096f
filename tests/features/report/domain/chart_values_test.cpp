/*
 * Tests for the chart and table text of the report screens. They cover short axis labels in major
 * units or 万 and the privacy mask. They also cover folding a list into at most eight slices, and
 * percent texts with one decimal rounded half away from zero. The share tables and the asset
 * distribution are checked too, including the donut slices and the percentages of each. Every sum
 * that overflows int64 throws kAmountOutOfRange.
 */
#include "features/report/domain/chart_values.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/errors.h"
#include "core/money/minor_units.h"
#include "core/money/money.h"
#include "features/report/domain/percent_text.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

// Below 10000 in major units the label shows whole major units truncated toward zero, so 999999
// gives "9999", 99 gives "0" and −5 gives "-0". From 1000000 minor it shows 万 with one decimal:
// 1050000 is 1.05万 and rounds up to 1.1万, while 1035000 gives 1.0万. int64 min is labelled without
// overflowing.
TEST(ShortAmountLabel, Cases) {
  struct Case {
    int64_t minor;
    const char* label;
  };
  const Case cases[] = {
      {123456, "1234"},          {12345678, "12.3万"},  {9876543, "9.9万"},   {-123456, "-1234"},
      {999999, "9999"},          {1000000, "1.0万"},    {1035000, "1.0万"},   {1050000, "1.1万"},
      {1450000, "1.5万"},        {0, "0"},              {-5, "-0"},           {99, "0"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854.8万"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortAmountLabel(c.minor), c.label) << c.minor;
  // exchange saves the previous mode so that the restore after the check leaves it as it was.
  const bool was = privacyModeOn.exchange(true);
  EXPECT_EQ(shortAmountLabel(-123456), "***");
  privacyModeOn = was;
}

TEST(FoldToEight, AtMostEightItems) {
  std::vector<LabelledAmount> twelve;
  // Twelve items run 1200, 1100, … down to 100, largest first.
  for (int i = 0; i < 12; ++i) twelve.emplace_back("c" + std::to_string(i), 1200 - i * 100);
  const auto folded = foldToEight(twelve);
  ASSERT_EQ(folded.size(), 8u);
  EXPECT_EQ(folded[6], (LabelledAmount{"c6", 600}));
  // The first seven items are kept, and "其他" sums the remaining five: 500 + 400 + 300 + 200 + 100.
  EXPECT_EQ(folded[7], (LabelledAmount{"其他", 500 + 400 + 300 + 200 + 100}));
  const std::vector<LabelledAmount> eight(twelve.begin(), twelve.begin() + 8);
  EXPECT_EQ(foldToEight(eight), eight);
  EXPECT_TRUE(foldToEight({}).empty());

  // Seven items are kept, and adding the last two, each just over half of int64, overflows.
  std::vector<LabelledAmount> huge(9, {"x", std::numeric_limits<int64_t>::max() / 2 + 1});
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { foldToEight(huge); }, "none"), kAmountOutOfRange);
}

// The sign comes from both operands. The third argument adds "+" for a positive value only, so 0
// shows "0.0%". 1/16 is 6.25 and rounds to 6.3.
TEST(PercentTexts, Cases) {
  EXPECT_EQ(percentText(1, 8), "12.5%");
  EXPECT_EQ(percentText(1, 16), "6.3%");
  EXPECT_EQ(percentText(-1, 16), "-6.3%");
  EXPECT_EQ(percentText(1, -16), "-6.3%");
  EXPECT_EQ(percentText(-1, -16), "6.3%");
  EXPECT_EQ(percentText(0, 7, true), "0.0%");
  EXPECT_EQ(percentText(3, 20, true), "+15.0%");
  EXPECT_EQ(percentText(2, 3), "66.7%");

  // The saving rate is (income − expense) ÷ income. With income 0 it shows "—".
  EXPECT_EQ(savingRateText({"2026-01", 100000, 150000}), "-50.0%");
  EXPECT_EQ(savingRateText({"2026-01", 0, 10000}), "—");
  EXPECT_EQ(savingRateText({"2026-01", 30000, 0}), "100.0%");
  EXPECT_EQ(shareText(40000, 90000), "44.4%");
  // A zero whole gives "0.0%" instead of dividing by zero.
  EXPECT_EQ(shareText(0, 0), "0.0%");
}

TEST(ShareTables, SharesTheirPartsAndTheDonut) {
  std::vector<CategoryShare> shares;
  // Nine shares run from 900 down to 100, a total of 4500. The stored share field is 0.0 and plays
  // no part in the texts.
  for (int i = 0; i < 9; ++i) shares.push_back({"c" + std::to_string(i), 900 - i * 100, 0.0});
  const ShareTable t = shareTableOf(shares);
  EXPECT_EQ(t.shares, shares);
  ASSERT_EQ(t.shareTexts.size(), 9u);
  EXPECT_EQ(t.shareTexts[0], "20.0%");  // 900 of 4500
  ASSERT_EQ(t.donut.size(), 8u);
  // The donut folds to eight slices. The last one, 300 of 4500, shows 6.7%.
  EXPECT_EQ(t.donut[7], (LabelledAmount{"其他", 200 + 100}));
  EXPECT_EQ(t.donutPercents[7], "6.7%");
  // When every slice is zero, each one shows "0%" with no decimal.
  EXPECT_EQ(donutPercents({{"现金", 0}, {"股票", 0}}), (std::vector<std::string>{"0%", "0%"}));
  EXPECT_TRUE(shareTableOf({}).donut.empty());

  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // kMax + 1 overflows the total.
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { shareTableOf({{"a", kMax, 0.0}, {"b", 1, 0.0}}); }, "none"),
            kAmountOutOfRange);
}

TEST(ShareTables, AssetDistribution) {
  // The rows keep only amounts above 0, so the 0 and −500 entries drop out. The rows show their
  // share of the given assets: 3000 of 3500 is 85.7%. The donut percentages are taken against the
  // donut's own 4000, giving 75% and 25%. The net figure is 3500 − 800 = 2700.
  const AssetDistribution d = assetDistributionOf({{"现金", 3000}, {"空", 0}, {"透支", -500}, {"股票", 1000}}, 3500, 800);
  EXPECT_EQ(d.rows, (std::vector<DistributionRow>{{"现金", 3000, "85.7%"}, {"股票", 1000, "28.6%"}}));
  EXPECT_EQ(d.donut, (std::vector<LabelledAmount>{{"现金", 3000}, {"股票", 1000}}));
  EXPECT_EQ(d.donutPercents, (std::vector<std::string>{"75.0%", "25.0%"}));
  EXPECT_EQ(d.liabilitiesMinor, 800);
  EXPECT_EQ(d.netMinor, 2700);
  // Assets not above 0 give no part; a net worth beyond int64 refuses the whole tab.
  EXPECT_EQ(assetDistributionOf({{"现金", 10}}, 0, 0).rows[0].shareOfAssets, "—");
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // kMax − (−1) overflows the net worth.
  EXPECT_EQ(testing::thrownText<ArgumentError>([&] { assetDistributionOf({}, kMax, -1); }, "none"), kAmountOutOfRange);
}

}  // namespace
}  // namespace vellumar
