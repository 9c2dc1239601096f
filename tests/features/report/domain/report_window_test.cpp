/*
 * Checks how a month count and a "now" become a report window, how a period text becomes a date
 * range, and which period texts count as a year. The local times are pinned to one zone. The
 * window's end is the first instant after now's month. The start lies the given number of months
 * before that end. Malformed period texts throw ArgumentError.
 */
#include "features/report/domain/report_window.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/utils/month.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

TEST(ReportWindow, RangesEndWithNowsMonth) {
  // The expected bounds are local midnights, so pinning the zone keeps them the same instants on
  // any machine.
  testing::ScopedTz tz("Asia/Shanghai");
  struct Case {
    int months;
    DateTime now;
    DateTime start, end;
    std::string firstKey, lastKey;
  };
  const DateTime dec = DateTime::local(2026, 12, 15, 18, 30);
  // With 6 months and now on 15 December 2026, the six months end with December. The window runs
  // from 1 July 2026 to 1 January 2027, and the end is excluded. A count of 0 still gives now's
  // own month.
  const Case cases[] = {
      {6, dec, DateTime::local(2026, 7, 1), DateTime::local(2027, 1, 1), "2026-07", "2026-12"},
      {12, dec, DateTime::local(2026, 1, 1), DateTime::local(2027, 1, 1), "2026-01", "2026-12"},
      {24, dec, DateTime::local(2025, 1, 1), DateTime::local(2027, 1, 1), "2025-01", "2026-12"},
      {6, DateTime::local(2026, 3, 1), DateTime::local(2025, 10, 1), DateTime::local(2026, 4, 1), "2025-10", "2026-03"},
      {1, DateTime::local(2026, 3, 31, 23, 59, 59), DateTime::local(2026, 3, 1), DateTime::local(2026, 4, 1), "2026-03",
       "2026-03"},
      {0, dec, DateTime::local(2026, 12, 1), DateTime::local(2027, 1, 1), "2026-12", "2026-12"},
  };
  for (const auto& c : cases) {
    const ReportWindow w = reportWindow(c.months, c.now);
    EXPECT_EQ(w.start, c.start) << c.months;
    EXPECT_EQ(w.end, c.end) << c.months;
    // max(months, 1) covers the 0 case: one key, now's month, rather than an empty list that
    // front() and back() could not read.
    ASSERT_EQ(w.monthKeys.size(), static_cast<std::size_t>(std::max(c.months, 1))) << c.months;
    EXPECT_EQ(w.monthKeys.front(), c.firstKey);
    EXPECT_EQ(w.monthKeys.back(), c.lastKey);
  }
  EXPECT_EQ(reportWindow(6, dec).monthKeys,
            (std::vector<std::string>{"2026-07", "2026-08", "2026-09", "2026-10", "2026-11", "2026-12"}));
}

TEST(ReportWindow, PeriodRanges) {
  testing::ScopedTz tz("Asia/Shanghai");
  EXPECT_EQ(periodRange("2025"), (DateRange{DateTime::local(2025, 1, 1), DateTime::local(2026, 1, 1)}));
  EXPECT_EQ(periodRange("2025-12"), (DateRange{DateTime::local(2025, 12, 1), DateTime::local(2026, 1, 1)}));
  EXPECT_EQ(periodRange("2025-02"), (DateRange{DateTime::local(2025, 2, 1), DateTime::local(2025, 3, 1)}));
  EXPECT_EQ(monthRange(DateTime::local(2026, 12, 31, 23, 59)),
            (DateRange{DateTime::local(2026, 12, 1), DateTime::local(2027, 1, 1)}));
  // Each text breaks the shape at a different place: a letter in the year, letters in the month,
  // too few digits, or no digits at all.
  for (const char* bad : {"20x5", "2025-ab", "12", "abcd"}) {
    EXPECT_THROW(periodRange(bad), ArgumentError) << bad;
  }
  EXPECT_TRUE(isYearPeriod("2024"));
  EXPECT_FALSE(isYearPeriod("2024-01"));
}

}  // namespace
}  // namespace vellumar
