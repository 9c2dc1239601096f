#pragma once
// The texts and groupings the report charts and tables show, without the chart kit.
//
//   shortAmountLabel(12345678)      // "12.3万" (axis labels; "***" in privacy mode)
//   foldToEight(pairs)              // at most 8 items; the 8th is "其他" with the rest
//   savingRateText(flow)            // "-50.0%", or "—" for a month without income
//   shareText(share)                // "33.3%" of a CategoryShare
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

}  // namespace vellumar
