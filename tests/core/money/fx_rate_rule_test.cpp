/*
 * Checks the exchange-rate rule: checkFxRateText accepts a positive decimal rate between minFxRate
 * and maxFxRate and throws an ArgumentError whose words name why any other text fails. The upper
 * bound is tied to the largest draft amount, so that a converted amount stays inside int64.
 */
#include "core/money/fx_rate_rule.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/money/minor_units.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

TEST(FxRateRule, AcceptsFiniteRatesWithinTheBoundAndNamesEveryOther) {
  struct Case {
    const char* text;
    const char* words;  // nullptr: accepted
  };
  const Case cases[] = {
      {"7.1", nullptr},
      {"9000", nullptr},
      {"0.000001", nullptr},
      {"1e3", nullptr},
      {"9000.000001", kFxRateTooLarge},
      {"710000000000000", kFxRateTooLarge},
      {"1e400", kFxRateTooLarge},
      {"0.00000099", kFxRateTooSmall},
      {"1e-400", kFxRateTooSmall},
      {"0", kFxRateNotPositive},
      {"-0.5", kFxRateNotPositive},
      {"abc", kFxRateNotDecimal},
      {"inf", kFxRateNotDecimal},
      {"NaN", kFxRateNotDecimal},
      {" 7.1", kFxRateNotDecimal},
      {"", kFxRateNotDecimal},
  };
  for (const Case& c : cases) {
    // A case expects the text "accepted" when no ArgumentError is thrown, so each row compares a
    // single string.
    const std::string got = testing::thrownText<ArgumentError>([&] { checkFxRateText(c.text); }, "accepted");
    EXPECT_EQ(got, c.words ? c.words : "accepted") << c.text;
  }
}

// The bound is what keeps the largest amount a draft may carry, converted, inside int64.
TEST(FxRateRule, TheLargestAmountAtTheLargestRateStillFitsInt64) {
  // kMaxAmountMinor times maxFxRate must not exceed INT64_MAX; raising either bound past this
  // would let a converted draft overflow.
  const Decimal largest = Decimal::fromInt(kMaxAmountMinor) * maxFxRate();
  EXPECT_LE(largest, Decimal::fromInt(INT64_MAX));
  EXPECT_FALSE(fxRateProblem(maxFxRate()));
  EXPECT_FALSE(fxRateProblem(minFxRate()));
}

}  // namespace
}  // namespace vellumar
