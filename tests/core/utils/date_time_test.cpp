#include "core/utils/date_time.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace vellumar {
namespace {

TEST(ParseIso8601, ReadsTheFormsAStoredTimeMayTake) {
  testing::ScopedTz tz("Asia/Shanghai");
  struct Case {
    const char* text;
    DateTime expected;
  };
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
    EXPECT_EQ(parsed->ms, c.expected.ms) << c.text;
  }
  EXPECT_FALSE(DateTime::parseIso8601("2026-03-01T09:30:05")->utc);
  EXPECT_TRUE(DateTime::parseIso8601("2026-03-01T09:30:05Z")->utc);
  // What toIso8601 writes reads back as the same instant.
  const DateTime t = DateTime::local(2025, 12, 31, 23, 59, 59, 999);
  EXPECT_EQ(DateTime::parseIso8601(t.toIso8601()), t);
  EXPECT_EQ(DateTime::parseIso8601(t.toUtc().toIso8601()), t);
}

TEST(ParseIso8601, RefusesEverythingElse) {
  for (const char* text : {"", "不是时间", "2026", "2026-3-1", "2026-03", "2026-03-01T", "2026-03-01T9:30",
                           "2026-13-01", "2026-00-10", "2026-03-32", "2026-03-01T24:00", "2026-03-01T10:60",
                           "2026-03-01T10:00:61", "2026-03-01T10:00:00.", "2026-03-01T10:00:00 ",
                           " 2026-03-01", "2026-03-01T10:00:00+8", "2026-03-01T10:00:00+08:0",
                           "2026-03-01T10:00:00Zx", "2026-0301"}) {
    EXPECT_FALSE(DateTime::parseIso8601(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace vellumar
