#include "core/money/fx_table.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/money/amount_range.h"
#include "core/money/minor_units.h"
#include "core/money/money.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

FxTable sampleTable() {
  return FxTable({{"USD", *Decimal::parse("7.1")},
                  {"HKD", *Decimal::parse("0.91")},
                  {"JPY", *Decimal::parse("0.0475")},
                  {"XTS", *Decimal::parse("7.5")}});
}

TEST(FxTable, WorkedConversions) {
  const struct {
    int64_t amount;
    const char* from;
    const char* to;
    int64_t want;
  } cases[] = {
      {10000, "USD", "CNY", 71000}, {10000, "CNY", "USD", 1408}, {10000, "USD", "HKD", 78022},
      {123456, "JPY", "CNY", 5864}, {100, "CNY", "JPY", 2105},   {3, "XTS", "CNY", 23},
      {-3, "XTS", "CNY", -23},      {0, "USD", "JPY", 0},
  };
  for (const auto& c : cases) {
    FxTable t = sampleTable();
    EXPECT_EQ(t.convert(c.amount, c.from, c.to), c.want) << c.amount << " " << c.from << "→" << c.to;
    EXPECT_TRUE(t.missing().empty());
  }
}

// Into CNY, or into a currency without a rate (worth 1), a figure is the amount times the rate,
// exactly, rounded to the hundredth with halves away from zero, whatever the sign; into any other
// currency the quotient is cut after 8 places first. A table of amounts and rates against that
// rule written out with exact rationals.
TEST(FxTable, ConversionIsTheExactProductRoundedHalfAwayFromZero) {
  const int64_t amounts[] = {-kMaxAmountMinor / 1000, -1000001, -3, -2, -1, 0, 1, 2, 3, 5, 99, 12345678, kMaxAmountMinor / 1000};
  const char* rates[] = {"0.5", "0.25", "1.5", "7.1", "0.0475", "0.000001", "9000", "123.456789", "1"};
  for (const char* text : rates) {
    const Decimal rate = *Decimal::parse(text);
    for (const int64_t amount : amounts) {
      FxTable t({{"XTS", rate}, {"EUR", *Decimal::parse("7.8")}});
      const int64_t want = (Decimal::fromInt(amount) * rate).round(0).toInt64Clamped();
      EXPECT_EQ(t.convert(amount, "XTS", "CNY"), want) << amount << " at " << text;
      EXPECT_EQ(t.convert(amount, "XTS", "ZZZ"), want) << amount << " at " << text;
      EXPECT_EQ(t.missing().items(), std::vector<std::string>{"ZZZ"});
      const Decimal viaEur = ((Money::toDecimal(amount) * rate) / *Decimal::parse("7.8")).cutIfNonTerminating(8);
      EXPECT_EQ(t.convert(amount, "XTS", "EUR"), (viaEur * Decimal::fromInt(100)).round(0).toInt64Clamped())
          << amount << " at " << text;
    }
  }
}

TEST(FxTable, MissingRatesCountAsOneAndAreListedInLookupOrder) {
  FxTable t = sampleTable();
  EXPECT_EQ(t.convert(500, "EUR", "CNY"), 500);
  EXPECT_EQ(t.missing().items(), std::vector<std::string>{"EUR"});

  FxTable empty;
  EXPECT_EQ(empty.convert(100, "CNY", "CNY"), 100);
  EXPECT_EQ(empty.convert(100, "CNY", "USD"), 100);
  EXPECT_EQ(empty.convert(700, "GBP", "AUD"), 700);
  EXPECT_EQ(empty.missing().items(), (std::vector<std::string>{"USD", "GBP", "AUD"}));

  FxTable self;
  EXPECT_EQ(self.convert(42, "ZZZ", "ZZZ"), 42);
  EXPECT_TRUE(self.missing().empty());
}

TEST(FxTable, CnyIsAlwaysOneAndZeroRateIsNoRate) {
  FxTable t({{"CNY", *Decimal::parse("3")}, {"EUR", *Decimal::parse("0.00")}});
  EXPECT_EQ(t.rateOf("CNY"), Decimal::fromInt(1));
  EXPECT_EQ(t.convert(1000, "EUR", "CNY"), 1000);
  EXPECT_TRUE(t.missing().contains("EUR"));
}

// A figure past int64 is refused in words, never clamped to INT64_MAX (which read as
// 92,233,720,368,547,758.07 of money on the screens and in the snapshot); an account's names it.
TEST(FxTable, AFigurePastTheRangeIsRefusedAndAnAccountsNamesIt) {
  struct Case {
    int64_t amount;
    const char* from;
    const char* to;
    const char* rate;
  };
  for (const Case& c : {Case{kMaxAmountMinor, "BTC", "CNY", "700000"}, Case{10000, "USD", "CNY", "1e20"},
                        Case{-10000, "USD", "CNY", "1e20"}, Case{kMaxAmountMinor, "CNY", "IRR", "0.000001"}}) {
    FxTable t({{c.from == std::string("CNY") ? c.to : c.from, *Decimal::parse(c.rate)}});
    EXPECT_EQ(testing::thrownText<ArgumentError>([&] { t.convert(c.amount, c.from, c.to); }, "ok"), "金额超出范围")
        << c.from << " " << c.rate;
    EXPECT_EQ(testing::thrownText<ArgumentError>([&] { convertAccountMinor(t, "储蓄", c.amount, c.from, c.to); }, "ok"),
              std::string("账户「储蓄」折合 ") + c.to + " 后超出金额范围（±92,233,720,368,547,758.07）")
        << c.from << " " << c.rate;
  }
  // Just inside: the largest amount at the largest rate the rule lets in.
  FxTable inside({{"XAU", *Decimal::parse("9000")}});
  EXPECT_EQ(inside.convert(kMaxAmountMinor, "XAU", "CNY"), kMaxAmountMinor * 9000);
  EXPECT_EQ(convertAccountMinor(inside, "金", -kMaxAmountMinor, "XAU", "CNY"), -kMaxAmountMinor * 9000);
}

TEST(FxTable, CheckedHundredthsRefuseWhatInt64CannotHold) {
  EXPECT_EQ(minorFromDecimalChecked(*Decimal::parse("92233720368547758.07")), INT64_MAX);
  EXPECT_EQ(minorFromDecimalChecked(*Decimal::parse("-0.005")), -1);
  for (const char* text : {"92233720368547758.08", "-92233720368547758.09", "1e30"})
    EXPECT_EQ(testing::thrownText<ArgumentError>([&] { minorFromDecimalChecked(*Decimal::parse(text)); }, "ok"),
              "金额超出范围")
        << text;
}

}  // namespace
}  // namespace vellumar
