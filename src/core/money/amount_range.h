#pragma once
// Figures past the int64 range, refused in words instead of shown, stored or sent clamped. A
// converted balance or a total names the account it belongs to, so a person (or an agent) can see
// which row to look at, and the other figures and tools go on working.
//
//   int64_t base = convertAccountMinor(fx, "储蓄", balance, "USD", "CNY");   // or the words
//   try { total += base; } catch (const ArgumentError&) { throwAccountTotalOutOfRange("储蓄"); }
#include <cstdint>
#include <string>

#include "core/errors.h"
#include "core/money/decimal.h"
#include "core/money/fx_table.h"

namespace vellumar {

// A figure past the range: an ArgumentError a caller that knows whose figure it was can name.
class AmountOutOfRangeError : public ArgumentError {
 public:
  explicit AmountOutOfRangeError(const std::string& message);
};

// The largest magnitude an int64 count of hundredths holds, as a person reads it.
inline constexpr const char* kInt64AmountBoundText = "±92,233,720,368,547,758.07";

// Hundredths of a value, half away from zero; past the int64 range AmountOutOfRangeError
// ("金额超出范围").
int64_t minorFromDecimalChecked(const Decimal& value);

// FxTable::convert of an account's amount; past the range the words name the account:
// "账户「储蓄」折合 CNY 后超出金额范围（±92,233,720,368,547,758.07）".
int64_t convertAccountMinor(FxTable& fx, const std::string& accountName, int64_t minor, const std::string& from,
                            const std::string& to);

// "加上账户「储蓄」后合计超出金额范围（±92,233,720,368,547,758.07）".
[[noreturn]] void throwAccountTotalOutOfRange(const std::string& accountName);

}  // namespace vellumar
