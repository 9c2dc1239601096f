/*
 * Checks the exact decimal type and the text helpers built on it. Decimal::parse accepts only a
 * strict numeric grammar and yields nothing otherwise, and arithmetic on its values is exact, with
 * rounding and cutting only when asked for. One edge table runs each text through Decimal::parse,
 * Money::parse and trimDecimal side by side. On texts that Decimal::parse refuses for their huge
 * exponents, the other two readers do not fail: Money::parse clamps to an int64 end or to zero,
 * and trimDecimal keeps the text as it is.
 */
#include "core/money/decimal.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "core/money/money.h"
#include "core/utils/month.h"

namespace vellumar {
namespace {

TEST(Decimal, ParsesOnlyTheStrictGrammar) {
  // A sign, a bare leading or trailing point, leading zeros and an exponent in either case with an
  // optional sign all belong to the grammar.
  for (const char* ok : {"0", "-0", "+1", "1.", ".5", "1.5e3", "2E-2", "007.50", "1e+2"}) {
    EXPECT_TRUE(Decimal::parse(ok).has_value()) << ok;
  }
  // Padding, group separators, a lone point or sign, a dangling exponent, a non-ASCII character
  // and an exponent as large as 1e99999 are all refused.
  for (const char* bad : {"", " 1", "1 ", "1,000", "1e", "e1", ".", "+", "1.2.3", "١", "1e99999"}) {
    EXPECT_FALSE(Decimal::parse(bad).has_value()) << bad;
  }
  // The exponent is folded into the digits, so toString prints 1.5e3 as 1500 and 2E-2 as 0.02.
  EXPECT_EQ(Decimal::parse("1.5e3")->toString(), "1500");
  EXPECT_EQ(Decimal::parse("2E-2")->toString(), "0.02");
  // parseTrimmed strips the surrounding padding that parse refuses, and toString drops the
  // trailing zero of 3.10.
  EXPECT_EQ(Decimal::parseTrimmed("\xE3\x80\x80" "3.10 ")->toString(), "3.1");
}

TEST(Decimal, ExactArithmeticAndRounding) {
  const Decimal a = *Decimal::parse("0.1"), b = *Decimal::parse("0.2");
  // 0.1 + 0.2 equals 0.3 exactly, which binary doubles would not give.
  EXPECT_EQ(a + b, *Decimal::parse("0.3"));
  const Decimal third = Decimal::fromInt(1) / Decimal::fromInt(3);
  // 1/3 never terminates, so cutIfNonTerminating(8) truncates it after eight places; a negative
  // value is cut toward zero as well.
  EXPECT_FALSE(third.isTerminating());
  EXPECT_EQ(third.cutIfNonTerminating(8).toString(), "0.33333333");
  EXPECT_EQ((-third).cutIfNonTerminating(8).toString(), "-0.33333333");
  // round(0) sends halves away from zero (2.5 to 3, -2.5 to -3); TowardZero only drops digits, so
  // 2.59 becomes 2.5.
  EXPECT_EQ(Decimal::parse("2.5")->round(0).toString(), "3");
  EXPECT_EQ(Decimal::parse("-2.5")->round(0).toString(), "-3");
  EXPECT_EQ(Decimal::parse("2.59")->round(1, Rounding::TowardZero).toString(), "2.5");
  // toFixed pads to the given places and rounds the rest: 1/0.14 = 7.1428571… gives 7.142857, and
  // -0.0049 rounds to zero and prints with no minus sign.
  EXPECT_EQ(Decimal::parse("1")->toFixed(6), "1.000000");
  EXPECT_EQ((Decimal::fromInt(1) / *Decimal::parse("0.14")).toFixed(6), "7.142857");
  EXPECT_EQ(Decimal::parse("-0.0049")->toFixed(2), "0.00");
  EXPECT_THROW(a / Decimal(), std::domain_error);
}

// One text, read three ways: the exact value (nothing when refused), the amount in hundredths and
// the shortest form. Exponents past any representable value clamp and never wrap; a long text that
// spells its digits out reads as its value.
TEST(DecimalText, EdgeTable) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // 5000 zeros make texts far longer than any fixed-width accumulator, while some of their values
  // stay small once the fraction or exponent is applied.
  const std::string zeros5000(5000, '0');
  const std::string longFraction = "1." + zeros5000 + "1";
  const std::string longInteger = "1" + zeros5000;
  const struct {
    std::string text;
    std::optional<std::string> exact;  // Decimal::parse(...)->toString(), nothing when refused
    std::optional<int64_t> minor;      // Money::parse
    std::string trimmed;               // trimDecimal
  } cases[] = {
      // Exponents that overflow a 64-bit accumulator: 2^64 + 5, 10^19, and their kin.
      {"1e18446744073709551621", std::nullopt, kMax, "1e18446744073709551621"},
      {"1e10000000000000000000", std::nullopt, kMax, "1e10000000000000000000"},
      {"-1e18446744073709551621", std::nullopt, kMin, "-1e18446744073709551621"},
      {"1e-18446744073709551621", std::nullopt, 0, "1e-18446744073709551621"},
      {"1e-10000000000000000000", std::nullopt, 0, "1e-10000000000000000000"},
      {"1e9223372036854775807", std::nullopt, kMax, "1e9223372036854775807"},
      {"1e9223372036854775808", std::nullopt, kMax, "1e9223372036854775808"},
      {"1E+99999999999999999999999999999999", std::nullopt, kMax, "1E+99999999999999999999999999999999"},
      {"0e18446744073709551621", "0", 0, "0"},
      {"0.000e-18446744073709551621", "0", 0, "0"},
      {"5e16", "50000000000000000", 5000000000000000000, "50000000000000000"},
      {"9.2e16", "92000000000000000", 9200000000000000000, "92000000000000000"},
      {"9.3e16", "93000000000000000", kMax, "93000000000000000"},
      {"1e4096", "1" + std::string(4096, '0'), kMax, "1" + std::string(4096, '0')},
      // Long texts that spell their digits out.
      {longFraction, longFraction, 100, longFraction},
      {"-" + longFraction, "-" + longFraction, -100, "-" + longFraction},
      {"0." + zeros5000 + "5e5003", "500", 50000, "500"},
      {longInteger, longInteger, kMax, longInteger},
      {longInteger + "e-5000", "1", 100, "1"},
      {"0.1" + zeros5000, "0.1", 10, "0.1"},
      // Ordinary texts for contrast.
      {"12.345", "12.345", 1235, "12.345"},
      {"1.5e3", "1500", 150000, "1500"},
      {"2E-2", "0.02", 2, "0.02"},
  };
  // Each case is checked by all three readers, so a refusal by Decimal::parse does not skip the
  // Money::parse and trimDecimal checks.
  for (const auto& c : cases) {
    // Texts over 60 characters are labelled by their first 30 plus their length, which keeps
    // failure messages short for the 5000-digit cases.
    const std::string label = c.text.size() > 60 ? c.text.substr(0, 30) + "…(" + std::to_string(c.text.size()) + ")" : c.text;
    const auto exact = Decimal::parse(c.text);
    EXPECT_EQ(exact.has_value(), c.exact.has_value()) << label;
    // The exact text is compared only when both sides hold a value; a disagreement about refusal
    // is reported by the check above.
    if (exact && c.exact) {
      EXPECT_EQ(exact->toString(), *c.exact) << label;
    }
    EXPECT_EQ(Money::parse(c.text), c.minor) << label;
    EXPECT_EQ(trimDecimal(c.text), c.trimmed) << label;
  }
}

// A byte-order mark is white space to the decimal helpers as it is to Money::parse.
TEST(DecimalText, TrimDecimalDropsByteOrderMark) {
  // The mark is dropped from either end before the trailing zeros are trimmed, so 1.500 becomes
  // 1.5.
  EXPECT_EQ(trimDecimal("\xEF\xBB\xBF" "1.500"), "1.5");
  EXPECT_EQ(trimDecimal("\xEF\xBB\xBF" "2.50\xEF\xBB\xBF"), "2.5");
  // Text that is not a number still loses the mark and the trailing space, and a lone mark leaves
  // an empty string.
  EXPECT_EQ(trimDecimal("\xEF\xBB\xBF" "abc "), "abc");
  EXPECT_EQ(trimDecimal("\xEF\xBB\xBF"), "");
  EXPECT_EQ(Money::parse("\xEF\xBB\xBF" "1.500"), 150);
}

}  // namespace
}  // namespace vellumar
