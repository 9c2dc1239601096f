#include "core/money/fx_table.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vellumar
