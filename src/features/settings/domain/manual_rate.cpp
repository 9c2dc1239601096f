/*
 * Checks a hand-typed rate with a character scan, turns it into canonical text through Decimal,
 * and leaves range limits to the shared rate rule.
 */
#include "features/settings/domain/manual_rate.h"

#include "core/money/decimal.h"
#include "core/money/fx_rate_rule.h"
#include "core/utils/text.h"

namespace vellumar {

std::optional<std::string> manualRateText(std::string_view typed) {
  const std::string t = text::trim(typed);
  int points = 0, digits = 0, fraction = 0;
  for (char c : t) {
    if (c == '.') {
      // A second point rejects text such as "1.2.3".
      if (++points > 1) return std::nullopt;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (points) ++fraction;
    } else {
      return std::nullopt;
    }
  }
  // Rejects text made only of points, such as ".", and blank text.
  if (digits == 0) return std::nullopt;
  const auto value = Decimal::parse(t);
  if (!value || value->sign() <= 0) return std::nullopt;
  // Every typed decimal is kept: the value is terminating with at most `fraction` places.
  return value->toString(fraction);
}

std::optional<std::string> manualRateProblem(std::string_view typed) {
  const auto text = manualRateText(typed);
  if (!text) return std::string(kManualRateNotNumber);
  // The text came from a successful parse, so parsing it again cannot fail and the dereference
  // holds.
  return fxRateProblem(*Decimal::parse(*text));
}

}  // namespace vellumar
