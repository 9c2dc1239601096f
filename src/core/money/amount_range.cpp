/*
 * Turns decimal amounts into int64 hundredths and rewords range failures so that the message names
 * the account involved.
 */
#include "core/money/amount_range.h"

#include <limits>

#include "core/money/minor_units.h"

namespace vellumar {

AmountOutOfRangeError::AmountOutOfRangeError(const std::string& message) : ArgumentError(message) {}

int64_t minorFromDecimalChecked(const Decimal& value) {
  static const Decimal top = Decimal::fromInt(std::numeric_limits<int64_t>::max());
  static const Decimal bottom = Decimal::fromInt(std::numeric_limits<int64_t>::min());
  // Scales by 100 and rounds half away from zero, so 12.345 becomes 1235. The bound check runs on
  // this exact value, so the toInt64Clamped call below never has to clamp.
  const Decimal minor = (value * Decimal::fromInt(100)).round(0);
  if (minor > top || minor < bottom) throw AmountOutOfRangeError(kAmountOutOfRange);
  return minor.toInt64Clamped();
}

int64_t convertAccountMinor(FxTable& fx, const std::string& accountName, int64_t minor, const std::string& from,
                            const std::string& to) {
  try {
    // Only AmountOutOfRangeError is caught and reworded with the account name; any other failure
    // from convert passes through unchanged.
    return fx.convert(minor, from, to);
  } catch (const AmountOutOfRangeError&) {
    throw AmountOutOfRangeError("账户「" + accountName + "」折合 " + to + " 后超出金额范围（" + kInt64AmountBoundText +
                                "）");
  }
}

void throwAccountTotalOutOfRange(const std::string& accountName) {
  throw AmountOutOfRangeError("加上账户「" + accountName + "」后合计超出金额范围（" + kInt64AmountBoundText + "）");
}

}  // namespace vellumar
