// Rates typed by hand, to the exact text that is stored.
#include <gtest/gtest.h>

#include <utility>

#include "core/money/fx_rate_rule.h"
#include "features/settings/domain/manual_rate.h"

namespace vellumar {
namespace {

TEST(ManualRateText, KeepsTheTypedValueExactly) {
  // Trailing zeros, leading zeros and surrounding spaces are dropped, and a bare point is
  // completed ("5." to "5", ".5" to "0.5"). A 26-digit value is kept exactly, with no rounding.
  const std::pair<const char*, const char*> cases[] = {
      {"7.120", "7.12"}, {"007.5", "7.5"}, {"7.106", "7.106"}, {" 7 ", "7"}, {"10", "10"}, {"0.0001", "0.0001"},
      {".5", "0.5"},     {"5.", "5"},      {"7.1000000000000000000000001", "7.1000000000000000000000001"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(manualRateText(in).value_or("<none>"), out) << in;
  // Zero, signs, exponents, digit separators, a second point and a full-width digit are all
  // rejected.
  for (const char* bad : {"", " ", "0", "0.000", "-1", "+1", "1e3", "1,000", "abc", "1.2.3", ".", "７"})
    EXPECT_FALSE(manualRateText(bad)) << bad;
}

TEST(ManualRateProblem, NamesTextThatIsNoRateAndRatesOutsideTheBound) {
  // Zero and exponent notation count as "not a number", while bounds apply only to real numbers.
  // For example, 9000.5 is too large and 0.0000001 too small.
  const std::pair<const char*, const char*> cases[] = {
      {"abc", kManualRateNotNumber},     {"0", kManualRateNotNumber},
      {"1e3", kManualRateNotNumber},     {"1000000000000000000000000", kFxRateTooLarge},
      {"9000.5", kFxRateTooLarge},       {"0.0000001", kFxRateTooSmall}};
  for (const auto& [in, words] : cases) EXPECT_EQ(manualRateProblem(in).value_or("<none>"), words) << in;
  // The limits themselves pass: 9000 with spaces around it and 0.000001.
  for (const char* fine : {"7.12", " 9000 ", "0.000001"}) EXPECT_FALSE(manualRateProblem(fine)) << fine;
}

}  // namespace
}  // namespace vellumar
