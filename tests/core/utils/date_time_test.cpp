/*
 * Tests DateTime::parseIso8601 on the forms it must read and the texts it must refuse, and checks
 * that LocalTimeConverter gives the same millisecond instant as DateTime::local in several zones.
 * Each test sets its zone with testing::ScopedTz before anything else, because every local field
 * and every offset in the expectations is read through that zone.
 */
#include "core/utils/date_time.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace vellumar {
namespace {

TEST(ParseIso8601, ReadsTheFormsAStoredTimeMayTake) {
  // Texts without an offset are read as Shanghai local time, and texts with Z or an offset must
  // name the same instant: 01:30:05Z plus Shanghai's eight hours is 09:30:05 local.
  testing::ScopedTz tz("Asia/Shanghai");
  struct Case {
    const char* text;
    DateTime expected;
  };
  // Digits past milliseconds are cut (.123456 gives 123) and shorter fractions scale (.1 gives
  // 100). A comma may stand for the point. In the -05 case, 20:30:05 on 28 February plus five
  // hours is 01:30:05 UTC on 1 March, which is 09:30:05 in Shanghai.
  const Case cases[] = {
      {"2026-03-01T09:30:05.123", DateTime::local(2026, 3, 1, 9, 30, 5, 123)},
      {"2026-03-01T09:30:05.123456", DateTime::local(2026, 3, 1, 9, 30, 5, 123)},
      {"2026-03-01T09:30:05.1", DateTime::local(2026, 3, 1, 9, 30, 5, 100)},
      {"2026-03-01T09:30:05,5", DateTime::local(2026, 3, 1, 9, 30, 5, 500)},
      {"2026-03-01T09:30:05", DateTime::local(2026, 3, 1, 9, 30, 5)},
      {"2026-03-01 09:30", DateTime::local(2026, 3, 1, 9, 30)},
      {"2026-03-01T09", DateTime::local(2026, 3, 1, 9)},
      {"2026-03-01", DateTime::local(2026, 3, 1)},
      {"20260301T093005", DateTime::local(2026, 3, 1, 9, 30, 5)},
      {"20260301", DateTime::local(2026, 3, 1)},
      {"2026-03-01T01:30:05Z", DateTime::local(2026, 3, 1, 9, 30, 5)},
      {"2026-03-01T09:30:05+08:00", DateTime::local(2026, 3, 1, 9, 30, 5)},
      {"2026-03-01T02:30:05.250+0100", DateTime::local(2026, 3, 1, 9, 30, 5, 250)},
      {"2026-02-28T20:30:05-05", DateTime::local(2026, 3, 1, 9, 30, 5)},
  };
  for (const Case& c : cases) {
    const auto parsed = DateTime::parseIso8601(c.text);
    ASSERT_TRUE(parsed) << c.text;
    // Only the instant in ms is compared; the utc flag is checked on its own just below.
    EXPECT_EQ(parsed->ms, c.expected.ms) << c.text;
  }
  // Text without a zone parses as local, and a trailing Z sets utc.
  EXPECT_FALSE(DateTime::parseIso8601("2026-03-01T09:30:05")->utc);
  EXPECT_TRUE(DateTime::parseIso8601("2026-03-01T09:30:05Z")->utc);
  // What toIso8601 writes reads back as the same instant.
  const DateTime t = DateTime::local(2025, 12, 31, 23, 59, 59, 999);
  // Both the local and the UTC rendering of the same instant must read back equal to t; the 999 ms
  // shows the milliseconds survive the round trip.
  EXPECT_EQ(DateTime::parseIso8601(t.toIso8601()), t);
  EXPECT_EQ(DateTime::parseIso8601(t.toUtc().toIso8601()), t);
}

TEST(ParseIso8601, RefusesEverythingElse) {
  for (const char* text : {"", "不是时间", "2026", "2026-3-1", "2026-03", "2026-03-01T", "2026-03-01T9:30",
                           "2026-13-01", "2026-00-10", "2026-03-32", "2026-03-01T24:00", "2026-03-01T10:60",
                           "2026-03-01T10:00:61", "2026-03-01T10:00:00.", "2026-03-01T10:00:00 ",
                           " 2026-03-01", "2026-03-01T10:00:00+8", "2026-03-01T10:00:00+08:0",
                           "2026-03-01T10:00:00Zx", "2026-0301"}) {
    // Each text breaks one rule: a missing or one-digit field, a month, day, hour, minute or
    // second out of range, an empty fraction, a blank at either end, a one- or three-digit offset,
    // text after Z, or basic and extended forms mixed.
    EXPECT_FALSE(DateTime::parseIso8601(text)) << '"' << text << '"';
  }
}

// The converter gives what DateTime::local gives, in zones with and without daylight saving, on
// the days of a change (the hour that does not exist and the hour that comes twice), with
// out-of-range fields, one conversion after another as an import makes them.
TEST(LocalTimeConverter, AgreesWithLocalAcrossZoneChanges) {
  for (const char* zone : {"Asia/Shanghai", "America/New_York", "Europe/London", "Australia/Lord_Howe", "UTC"}) {
    testing::ScopedTz tz(zone);
    // One converter serves every call for the zone, so anything it keeps between calls is
    // exercised from month to month, as an import would drive it.
    LocalTimeConverter converter;
    int checked = 0;
    for (int64_t month = 1; month <= 12; ++month) {
      for (int64_t day = 1; day <= 31; day += 3) {
        // Days step by 3 up to 31 in every month and minutes by 29, giving 12 × 11 × 50 = 6600
        // calls per zone; impossible dates such as 31 February go to both sides as they stand.
        for (int64_t minute = 0; minute < 24 * 60; minute += 29) {
          const DateTime expected = DateTime::local(2024, month, day, minute / 60, minute % 60, 17);
          ASSERT_EQ(converter.local(2024, month, day, minute / 60, minute % 60, 17).ms, expected.ms)
              << zone << " 2024-" << month << "-" << day << " minute " << minute;
          ++checked;
        }
      }
    }
    // The change days themselves, every quarter hour.
    const int64_t changeDays[][2] = {{3, 10}, {11, 3}, {3, 31}, {10, 27}, {4, 7}, {10, 6}};
    for (const auto& [month, day] : changeDays) {
      // Quarter-hour steps land inside the hour that is skipped and on both passes of the hour
      // that repeats, where the converter must choose as DateTime::local does.
      for (int64_t minute = 0; minute < 24 * 60; minute += 15) {
        ASSERT_EQ(converter.local(2024, month, day, minute / 60, minute % 60).ms,
                  DateTime::local(2024, month, day, minute / 60, minute % 60).ms)
            << zone << " 2024-" << month << "-" << day << " minute " << minute;
      }
    }
    struct Overflow {
      int64_t year, month, day, hour;
    };
    // Month 13, day 0, 29 February of a year that is not leap, month 0 with hour 25, and an hour
    // just before 1970: each must carry over the same way on both sides.
    for (const Overflow& o : {Overflow{2024, 13, 1, 0}, Overflow{2024, 3, 0, 12}, Overflow{2023, 2, 29, 8},
                              Overflow{2024, 0, 31, 25}, Overflow{1969, 12, 31, 23}}) {
      EXPECT_EQ(converter.local(o.year, o.month, o.day, o.hour, 5, 6, 789).ms,
                DateTime::local(o.year, o.month, o.day, o.hour, 5, 6, 789).ms)
          << zone << " " << o.year << "-" << o.month << "-" << o.day << " " << o.hour;
    }
    // Only the first loop counts; this guards against the sampling loops running nothing.
    EXPECT_GT(checked, 1000);
  }
}

}  // namespace
}  // namespace vellumar
