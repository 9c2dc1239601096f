/*
 * Keeps the accepted rate bounds as function-local statics built on first use and checks a rate,
 * or its decimal text, against them.
 */
#include "core/money/fx_rate_rule.h"

#include "core/errors.h"

namespace vellumar {

const Decimal& maxFxRate() {
  static const Decimal value = Decimal::fromInt(9000);
  return value;
}

const Decimal& minFxRate() {
  static const Decimal value = Decimal::fromScaled(1, 6);
  return value;
}

std::optional<std::string> fxRateProblem(const Decimal& rate) {
  // The sign test runs first, so 0 or -3 reports not positive rather than too small.
  if (rate.sign() <= 0) return std::string(kFxRateNotPositive);
  if (rate > maxFxRate()) return std::string(kFxRateTooLarge);
  if (rate < minFxRate()) return std::string(kFxRateTooSmall);
  return std::nullopt;
}

Decimal checkFxRateText(std::string_view text) {
  const auto rate = Decimal::parse(text);
  if (!rate) throw ArgumentError(kFxRateNotDecimal);
  if (auto problem = fxRateProblem(*rate)) throw ArgumentError(*problem);
  return *rate;
}

}  // namespace vellumar
