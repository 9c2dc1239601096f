/*
 * Checks Money, which holds amounts as int64 hundredths. parse reads typed text with group
 * separators, padding and exponents, rounds halves away from zero and clamps at the int64 ends.
 * format renders hundredths with optional sign and grouping and hides the digits while the global
 * privacyModeOn is set. Currency symbols and conversion to and from Decimal are checked as well,
 * and both formatting and parsing must give the same results under any process locale.
 */
#include "core/money/money.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <locale>

namespace vellumar {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Sets the global privacyModeOn for one scope and clears it on exit, so a case that turns privacy
// on cannot leak into the next case or test.
class PrivacyScope {
 public:
  explicit PrivacyScope(bool on) { privacyModeOn = on; }
  ~PrivacyScope() { privacyModeOn = false; }
};

TEST(MoneyParse, ReadsNumbersAsTyped) {
  // A third decimal place rounds half away from zero (12.345 gives 1235, -0.005 gives -1, -0.004
  // gives 0). Values past int64, however they are written, clamp to kMax or kMin, and
  // 92233720368547758.08 clamps to kMax.
  const struct {
    const char* text;
    int64_t want;
  } cases[] = {
      {"1,234.56", 123456},
      {"12\xEF\xBC\x8C" "345", 1234500},  // full-width comma
      {"  12.3  ", 1230},
      {".5", 50},
      {"5.", 500},
      {"+3", 300},
      {"1e3", 100000},
      {"1.5E-2", 2},
      {"-0", 0},
      {"12.344", 1234},
      {"12.345", 1235},
      {"-12.345", -1235},
      {"0.005", 1},
      {"-0.005", -1},
      {"-0.004", 0},
      {"\xE3\x80\x80" "8\xE3\x80\x80", 800},        // U+3000 around
      {"\xEF\xBB\xBF" "42", 4200},                   // BOM before
      {"\xC2\xA0" "7.10\xC2\xA0", 710},              // U+00A0 around
      {"1.0000000000000000000000000000000000000", 100},
      {"92233720368547758.07", kMax},
      {"92233720368547758.08", kMax},
      {"1000000000000000000000", kMax},
      {"-1000000000000000000000", kMin},
      {"1e400000000000", kMax},
      {"-1e99999999999999999999999999", kMin},
      {"1e-99999999999999999999", 0},
      {"0e999999999999", 0},
  };
  for (const auto& c : cases) {
    const auto got = Money::parse(c.text);
    // ASSERT stops at the first refused text, because dereferencing an empty optional would be
    // undefined.
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(MoneyParse, GarbageIsNothing) {
  // Empty or blank text, a lone separator, sign or point, a space inside the digits, a doubled
  // sign, trailing letters, hex, NaN and inf all yield nothing.
  for (const char* text : {"", "   ", "\xEF\xBC\x8C", ",", "-", ".", "abc", "1 000", "1.2.3", "1e",
                           "e5", "\xEF\xBC\x91", "\xC2\xA5" "5", "12abc", "--1", "1e+", "0x10",
                           "\xFF\xFE", "NaN", "inf"}) {
    EXPECT_FALSE(Money::parse(text).has_value()) << text;
  }
}

TEST(MoneyFormat, WorkedExamples) {
  // With privacy on, the digits become *** and only the sign is kept: a minus always, a plus only
  // when sign is asked for and the amount is positive. Zero never gets a plus, and raw shows the
  // digits despite privacy.
  const struct {
    int64_t amount;
    MoneyFormat flags;
    bool privacy;
    const char* want;
  } cases[] = {
      {0, {}, false, "0.00"},
      {0, {.sign = true}, false, "0.00"},
      {5, {}, false, "0.05"},
      {-5, {}, false, "-0.05"},
      {99, {}, false, "0.99"},
      {100, {}, false, "1.00"},
      {1000, {}, false, "10.00"},
      {100000, {}, false, "1,000.00"},
      {99999, {.thousands = false}, false, "999.99"},
      {1234567, {}, false, "12,345.67"},
      {-1234567, {}, false, "-12,345.67"},
      {1234567, {.thousands = false}, false, "12345.67"},
      {123456789, {.sign = true}, false, "+1,234,567.89"},
      {kMax, {}, false, "92,233,720,368,547,758.07"},
      {kMin, {}, false, "-92,233,720,368,547,758.08"},
      {1234567, {}, true, "***"},
      {-1234567, {}, true, "-***"},
      {5, {.sign = true}, true, "+***"},
      {0, {.sign = true}, true, "***"},
      {-1234567, {.raw = true}, true, "-12,345.67"},
  };
  for (const auto& c : cases) {
    // A fresh scope for each case sets the privacy flag anew and clears it afterwards.
    PrivacyScope privacy(c.privacy);
    EXPECT_EQ(Money::format(c.amount, c.flags), c.want) << c.amount;
  }
}

TEST(MoneyCurrency, SymbolsAndFormatting) {
  // Known codes map to their own symbols; any other text, even a lowercase usd or an empty string,
  // becomes itself followed by a space.
  EXPECT_EQ(Money::currencySymbol("CNY"), "¥");
  EXPECT_EQ(Money::currencySymbol("USD"), "US$");
  EXPECT_EQ(Money::currencySymbol("HKD"), "HK$");
  EXPECT_EQ(Money::currencySymbol("EUR"), "€");
  EXPECT_EQ(Money::currencySymbol("JPY"), "JP¥");
  EXPECT_EQ(Money::currencySymbol("GBP"), "£");
  EXPECT_EQ(Money::currencySymbol("CHF"), "CHF ");
  EXPECT_EQ(Money::currencySymbol("usd"), "usd ");
  EXPECT_EQ(Money::currencySymbol(""), " ");
  // The symbol comes before the sign, giving ¥-12.00.
  EXPECT_EQ(Money::formatWithCurrency(-1200, "CNY"), "¥-12.00");
  // Privacy stays on until the end of the test, where this scope clears it.
  PrivacyScope privacy(true);
  EXPECT_EQ(Money::formatWithCurrency(500, "USD"), "US$***");
  EXPECT_EQ(Money::formatWithCurrency(-500, "CNY"), "¥-***");
}

TEST(MoneyDecimal, RoundTripsAndRoundsHalfAway) {
  // Every value, both int64 ends included, converts to a Decimal and back unchanged.
  for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{-5}, int64_t{150}, int64_t{100}, kMax, kMin}) {
    EXPECT_EQ(Money::fromDecimal(Money::toDecimal(v)), v) << v;
  }
  EXPECT_EQ(Money::toDecimal(150).toString(), "1.5");
  EXPECT_EQ(Money::toDecimal(-5).toString(), "-0.05");
  EXPECT_EQ(Money::toDecimal(100).toString(), "1");
  // fromDecimal rounds half away from zero: 0.225 is 22.5 hundredths, giving 23, and -0.225 gives
  // -23; values past int64 clamp to kMax.
  EXPECT_EQ(Money::fromDecimal(*Decimal::parse("0.225")), 23);
  EXPECT_EQ(Money::fromDecimal(*Decimal::parse("-0.225")), -23);
  EXPECT_EQ(Money::fromDecimal(*Decimal::parse("1e30")), kMax);
}

// Formatting must not follow the process locale (Qt sets it at start).
TEST(MoneyFormat, SameUnderAnyProcessLocale) {
  const std::string before = Money::format(123456789, MoneyFormat{.sign = true});
  for (const char* name : {"de_DE.UTF-8", "zh_CN.UTF-8"}) {
    // A locale that is not installed skips the test instead of failing it.
    const char* set = std::setlocale(LC_ALL, name);
    if (!set) {
      GTEST_SKIP() << "locale " << name << " is not installed (scripts/setup.sh generates it)";
    }
    try {
      // The C++ global locale is set as well, and a failure there is ignored, since the C locale
      // has already been switched.
      std::locale::global(std::locale(name));
    } catch (...) {
    }
    EXPECT_EQ(Money::format(123456789, MoneyFormat{.sign = true}), before) << name;
    EXPECT_EQ(Money::parse("1,234.5"), 123450) << name;
    EXPECT_EQ(Decimal::parse("1.5")->toFixed(3), "1.500") << name;
  }
  // Both the C and the C++ locale are put back to classic so that later tests run unaffected.
  std::setlocale(LC_ALL, "C");
  std::locale::global(std::locale::classic());
}

}  // namespace
}  // namespace vellumar
