#pragma once
// A rate typed by hand on the exchange-rate tab, to the exact text that is stored.
//
//   manualRateText(" 7.120 ")   // "7.12"
//   manualRateText("007.5")     // "7.5"
//   manualRateText("7.106")     // "7.106": the typed value is kept exactly, never rounded
//   manualRateText("1e3")       // nothing: only plain decimal notation
#include <optional>
#include <string>
#include <string_view>

namespace vellumar {

// The canonical decimal text (no leading zeros, no trailing zeros after the point, no trailing
// point) of a trimmed text of digits with at most one point that is greater than 0; nothing for
// anything else (blank, letters, signs, exponents, grouping, 0).
std::optional<std::string> manualRateText(std::string_view typed);

inline constexpr const char* kManualRateNotNumber = "汇率必须是大于 0 的数字";

// The words for a typed rate that cannot be stored: kManualRateNotNumber for text manualRateText
// refuses, else the rate rule's words (core/money/fx_rate_rule.h); nothing for a rate it takes.
std::optional<std::string> manualRateProblem(std::string_view typed);

}  // namespace vellumar
