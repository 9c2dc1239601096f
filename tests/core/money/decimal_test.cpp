#include "core/money/decimal.h"

#include <gtest/gtest.h>

namespace vellumar {
namespace {

TEST(Decimal, ParsesOnlyTheStrictGrammar) {
  for (const char* ok : {"0", "-0", "+1", "1.", ".5", "1.5e3", "2E-2", "007.50", "1e+2"}) {
    EXPECT_TRUE(Decimal::parse(ok).has_value()) << ok;
  }
  for (const char* bad : {"", " 1", "1 ", "1,000", "1e", "e1", ".", "+", "1.2.3", "١", "1e99999"}) {
    EXPECT_FALSE(Decimal::parse(bad).has_value()) << bad;
  }
  EXPECT_EQ(Decimal::parse("1.5e3")->toString(), "1500");
  EXPECT_EQ(Decimal::parse("2E-2")->toString(), "0.02");
  EXPECT_EQ(Decimal::parseTrimmed("\xE3\x80\x80" "3.10 ")->toString(), "3.1");
}

TEST(Decimal, ExactArithmeticAndRounding) {
  const Decimal a = *Decimal::parse("0.1"), b = *Decimal::parse("0.2");
  EXPECT_EQ(a + b, *Decimal::parse("0.3"));
  const Decimal third = Decimal::fromInt(1) / Decimal::fromInt(3);
  EXPECT_FALSE(third.isTerminating());
  EXPECT_EQ(third.cutIfNonTerminating(8).toString(), "0.33333333");
  EXPECT_EQ((-third).cutIfNonTerminating(8).toString(), "-0.33333333");
  EXPECT_EQ(Decimal::parse("2.5")->round(0).toString(), "3");
  EXPECT_EQ(Decimal::parse("-2.5")->round(0).toString(), "-3");
  EXPECT_EQ(Decimal::parse("2.59")->round(1, Rounding::TowardZero).toString(), "2.5");
  EXPECT_EQ(Decimal::parse("1")->toFixed(6), "1.000000");
  EXPECT_EQ((Decimal::fromInt(1) / *Decimal::parse("0.14")).toFixed(6), "7.142857");
  EXPECT_EQ(Decimal::parse("-0.0049")->toFixed(2), "0.00");
  EXPECT_THROW(a / Decimal(), std::domain_error);
}

}  // namespace
}  // namespace vellumar
