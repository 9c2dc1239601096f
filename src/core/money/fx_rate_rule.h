#pragma once
// The one rule for an exchange rate any writer stores (CNY per one unit of a currency): a finite
// decimal within [kMinFxRate, kMaxFxRate]. The upper bound keeps the largest amount a draft may
// carry, converted at that rate, inside int64 (10^15 minor × 9000 < 9.22 × 10^18); the lower one
// is the smallest rate the rate service's six stored decimals can express. The rate repository
// checks every write, so the agents' tool, the service refresh and the window's dialog all get it.
//
//   if (auto problem = fxRateProblem(rate)) throw ArgumentError(*problem);
//   checkFxRateText("7.1");   // ArgumentError for "0", "1e400", "abc"
#include <optional>
#include <string>
#include <string_view>

#include "core/money/decimal.h"

namespace vellumar {

inline constexpr const char* kFxRateNotPositive = "汇率必须大于 0";
inline constexpr const char* kFxRateNotDecimal = "汇率必须是十进制数字，如 7.12";
inline constexpr const char* kFxRateTooLarge = "汇率不能大于 9000（1 单位外币折合的人民币）";
inline constexpr const char* kFxRateTooSmall = "汇率不能小于 0.000001（1 单位外币折合的人民币）";

const Decimal& maxFxRate();
const Decimal& minFxRate();

// The words for a rate the rule refuses; nothing for a rate it accepts.
std::optional<std::string> fxRateProblem(const Decimal& rate);
// The stored text read strictly as a decimal and checked; throws ArgumentError with the words.
Decimal checkFxRateText(std::string_view text);

}  // namespace vellumar
