// Totals, grouping by local day and the day header's text of the transaction list.
#include <gtest/gtest.h>

#include "core/money/fx_table.h"
#include "features/transaction/domain/tx_day_groups.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

// Fills only the fields that grouping and totals read. The currency defaults to "CNY", so a test
// can mix in another currency by naming it.
TxRecord tx(int64_t id, TxType type, int64_t minor, DateTime at, const std::string& currency = "CNY") {
  TxRecord r;
  r.id = id;
  r.type = type;
  r.amountMinor = minor;
  r.occurredAt = at;
  r.currency = currency;
  return r;
}

// TxTotals::of over (amount, type) pairs. Income is 10000, expense is 3000+500=3500, and the
// transfer of 5000 counts in neither. balance() is income minus expense, 6500. An empty list gives
// {0,0}.
TEST(TxTotalsTest, SumsIncomeAndExpenseLeavesTransfersOut) {
  EXPECT_EQ(TxTotals::of(std::vector<std::pair<int64_t, TxType>>{}), (TxTotals{0, 0}));
  const TxTotals t = TxTotals::of(std::vector<std::pair<int64_t, TxType>>{
      {10000, TxType::income}, {3000, TxType::expense}, {5000, TxType::transfer}, {500, TxType::expense}});
  EXPECT_EQ(t, (TxTotals{10000, 3500}));
  EXPECT_EQ(t.balance(), 6500);
}

// Records go in newest first. 00:01 on the 6th and 23:59 on the 5th fall on different local days,
// so three records give two headers and three rows, five items. Each header sums only its own day:
// {10000, 3000} for the 5th.
TEST(TxDayGroupsTest, SplitsAtLocalMidnightNewestFirst) {
  // Pins the process time zone for this scope, so local dates and day boundaries do not depend on
  // the machine.
  testing::ScopedTz tz("Asia/Shanghai");
  const std::vector<TxRecord> list = {
      tx(3, TxType::expense, 100, DateTime::local(2025, 3, 6, 0, 1)),
      tx(2, TxType::income, 10000, DateTime::local(2025, 3, 5, 23, 59)),
      tx(1, TxType::expense, 3000, DateTime::local(2025, 3, 5, 8, 0)),
  };
  const auto items = groupByDay(list);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_TRUE(items[0].isHeader());
  EXPECT_EQ(items[0].day, DateTime::local(2025, 3, 6));
  EXPECT_EQ(items[0].totals, (TxTotals{0, 100}));
  EXPECT_EQ(items[1].record->id, 3);
  EXPECT_TRUE(items[2].isHeader());
  EXPECT_EQ(dayHeaderLabel(items[2].day), "3月5日 周三");
  EXPECT_EQ(items[2].totals, (TxTotals{10000, 3000}));
  EXPECT_EQ(items[3].record->id, 2);
  EXPECT_EQ(items[4].record->id, 1);
}

// The same instant lands on different days depending on the zone that is in force when groupByDay
// and dayHeaderLabel run, not the zone in force when `at` was built.
TEST(TxDayGroupsTest, DayFollowsTheLocalZone) {
  // 2025-03-05 23:30 UTC is already the 6th in Shanghai but still the 5th in New York.
  const DateTime at = DateTime::utcOf(2025, 3, 5, 23, 30).toLocal();
  {
    testing::ScopedTz tz("Asia/Shanghai");
    EXPECT_EQ(dayHeaderLabel(groupByDay({tx(1, TxType::expense, 1, at)})[0].day), "3月6日 周四");
  }
  {
    testing::ScopedTz tz("America/New_York");
    EXPECT_EQ(dayHeaderLabel(groupByDay({tx(1, TxType::expense, 1, at)})[0].day), "3月5日 周三");
  }
}

// The labels have no zero padding, cover one- and two-digit months and a year end, and ignore the
// time of day.
TEST(TxDayGroupsTest, HeaderLabels) {
  testing::ScopedTz tz("Asia/Shanghai");
  struct Case {
    DateTime day;
    const char* label;
  } cases[] = {
      {DateTime::local(2025, 3, 5), "3月5日 周三"},     {DateTime::local(2025, 3, 9, 18), "3月9日 周日"},
      {DateTime::local(2025, 3, 10), "3月10日 周一"},   {DateTime::local(2024, 12, 31), "12月31日 周二"},
      {DateTime::local(2025, 11, 1, 23, 59), "11月1日 周六"},
  };
  for (const auto& c : cases) EXPECT_EQ(dayHeaderLabel(c.day), c.label);
}

// A day of transfers alone still gets a header, and its totals are zero because transfers count in
// neither sum.
TEST(TxDayGroupsTest, OnlyTransfersGiveAnEmptyHeader) {
  testing::ScopedTz tz("Asia/Shanghai");
  const auto items = groupByDay({tx(1, TxType::transfer, 5000, DateTime::local(2025, 3, 5, 9))});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].totals, (TxTotals{0, 0}));
}

// Worked: 1000 USD minor units at 7.1 gives 7100, plus 1000 CNY gives 8100. groupByDay and
// TxTotals::of must agree on this figure.
TEST(TxDayGroupsTest, HeaderConvertsLikeThePageTotals) {
  testing::ScopedTz tz("Asia/Shanghai");
  // 10 USD and 10 CNY on one day: never 20.00, but 10 × 7.1 + 10 in the base currency.
  FxTable fx({{"USD", *Decimal::parse("7.1")}});
  // Maps (minor amount, currency) to base minor units. It captures fx by reference, so fx must
  // outlive every call.
  const TxAmountConverter toCny = [&](int64_t minor, const std::string& ccy) { return fx.convert(minor, ccy, "CNY"); };
  const std::vector<TxRecord> list = {tx(2, TxType::expense, 1000, DateTime::local(2025, 3, 5, 12), "USD"),
                                      tx(1, TxType::expense, 1000, DateTime::local(2025, 3, 5, 9), "CNY")};
  const auto items = groupByDay(list, toCny);
  EXPECT_EQ(items[0].totals, (TxTotals{0, 8100}));
  EXPECT_EQ(TxTotals::of(list, toCny), (TxTotals{0, 8100}));
  // Without a converter the amounts are added as stored.
  EXPECT_EQ(groupByDay(list)[0].totals, (TxTotals{0, 2000}));
}

// With no records there is no header either.
TEST(TxDayGroupsTest, EmptyListHasNoItems) { EXPECT_TRUE(groupByDay({}).empty()); }

}  // namespace
}  // namespace vellumar
