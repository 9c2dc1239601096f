#pragma once
// The texts and groupings the report charts and tables show, without the chart kit.
//
//   shortAmountLabel(12345678)      // "12.3万" (axis labels; "***" in privacy mode)
//   foldToEight(pairs)              // at most 8 items; the 8th is "其他" with the rest
//   savingRateText(flow)            // "-50.0%", or "—" for a month without income
//   shareText(share)                // "33.3%" of a CategoryShare
//   shareTableOf(categoryShares(...))   // the composition tab's rows and donut
//   assetDistributionOf(groups, assets, liabilities)   // the distribution tab's rows and donut
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "features/report/domain/report_calc.h"

namespace vellumar {

// What the tables print where there is no value.
inline constexpr const char* kNoValue = "—";
// The eighth item of a folded list.
inline constexpr const char* kOtherLabel = "其他";

// An axis label: "***" while privacy mode is on; otherwise "-" for a negative amount, then the
// whole units (truncated) below 10000, else the units ÷ 10000 with one decimal (half away from
// zero) and "万".
std::string shortAmountLabel(int64_t minor);

using LabelledAmount = std::pair<std::string, int64_t>;
// A list of at most 8 unchanged; a longer one becomes its first 7 and "其他" with the sum of the
// rest (checked).
std::vector<LabelledAmount> foldToEight(const std::vector<LabelledAmount>& items);

// The saving rate × 100 with one decimal and "%", exact; "—" without income.
std::string savingRateText(const MonthFlow& flow);

// A share's part of its total: amount ÷ total × 100 with one decimal and "%", exact; "0.0%" when
// the total is 0. `total` is the sum of every share of the list.
std::string shareText(int64_t amountMinor, int64_t totalMinor);

// The legend texts of a donut, one per item: its amount × 100 ÷ the items' total with one decimal
// and "%"; "0%" for every item when the total is 0.
std::vector<std::string> donutPercents(const std::vector<LabelledAmount>& items);

// What the composition tab shows of one month's shares: the shares (largest first, as
// categoryShares gives them) with each one's part of their total, and the donut's items folded to
// eight with their legend texts. The total is checked ("金额超出范围" beyond int64).
struct ShareTable {
  std::vector<CategoryShare> shares;
  std::vector<std::string> shareTexts;  // one per share
  std::vector<LabelledAmount> donut;
  std::vector<std::string> donutPercents;  // one per donut item
  bool operator==(const ShareTable&) const = default;
};
ShareTable shareTableOf(std::vector<CategoryShare> shares);

// What the asset-distribution tab shows of the totals: the groups above 0 in their order, each
// with its part of the assets total ("—" while that total is not above 0), the donut's legend
// texts of those groups, and the net worth (assets − liabilities, checked).
struct DistributionRow {
  std::string label;
  int64_t minor = 0;
  std::string shareOfAssets;
  bool operator==(const DistributionRow&) const = default;
};
struct AssetDistribution {
  std::vector<DistributionRow> rows;
  std::vector<LabelledAmount> donut;
  std::vector<std::string> donutPercents;
  int64_t liabilitiesMinor = 0;
  int64_t netMinor = 0;
  bool operator==(const AssetDistribution&) const = default;
};
AssetDistribution assetDistributionOf(const std::vector<LabelledAmount>& groups, int64_t assetsMinor,
                                      int64_t liabilitiesMinor);

}  // namespace vellumar
