/*
 * Checks dueMonths, which takes a rule's day of month, the month it was last booked, the current
 * time and its start month, and returns in order the month keys still to be booked. A table of
 * cases covers these situations: the day not yet reached, a month already booked, the cap on how
 * far back it reaches, a start moved past the last run, a future start and a year boundary. Two
 * more tests pin that now is read in local time and that an unparseable start key throws
 * ArgumentError.
 */
#include "features/recurring/domain/due_months.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/utils/month.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using testing::ScopedTz;
using Keys = std::vector<std::string>;

// Builds expected lists for long spans as every month key from `from` to `to` inclusive, so
// 2025-01 to 2026-12 gives 24 keys.
Keys range(const std::string& from, const std::string& to) {
  return monthKeysBetween(parseMonthKey(from), parseMonthKey(to));
}

TEST(DueMonths, Table) {
  // Pins the zone so DateTime::local values and the day-of-month comparison do not depend on the
  // machine running the test.
  ScopedTz tz("Asia/Shanghai");
  struct Case {
    const char* what;
    int day;
    std::optional<std::string> lastRun;
    DateTime now;
    std::string start;
    Keys expected;
  };
  // A worked case: on 2026-12-03 the 15th of December is not reached, so a start of 2026-11 yields
  // only November. Another: a start of 2024-07 spans 30 months but only 2025-01 through 2026-12
  // come back.
  const std::vector<Case> cases = {
      {"day 15, this month, before the 15th", 15, std::nullopt, DateTime::local(2026, 12, 14, 23, 59), "2026-12", {}},
      {"day 15, this month, on the 15th", 15, std::nullopt, DateTime::local(2026, 12, 15, 0, 0), "2026-12", {"2026-12"}},
      {"day 15, already booked this month", 15, "2026-12", DateTime::local(2026, 12, 20), "2026-12", {}},
      {"day 15, before the 15th books last month", 15, std::nullopt, DateTime::local(2026, 12, 3), "2026-11",
       {"2026-11"}},
      {"30 months back keeps the latest 24", 1, std::nullopt, DateTime::local(2026, 12, 14), "2024-07",
       range("2025-01", "2026-12")},
      {"exactly 24 months are all kept", 1, std::nullopt, DateTime::local(2026, 12, 14), "2025-01",
       range("2025-01", "2026-12")},
      {"last run after the start", 10, "2026-08", DateTime::local(2026, 12, 14), "2026-01", {"2026-09", "2026-10",
       "2026-11", "2026-12"}},
      {"start moved later than the last run", 10, "2026-03", DateTime::local(2026, 12, 14), "2026-10",
       {"2026-10", "2026-11", "2026-12"}},
      {"start in the future", 1, std::nullopt, DateTime::local(2026, 12, 14), "2027-01", {}},
      {"year boundary", 28, "2026-11", DateTime::local(2027, 1, 28, 9), "2026-01", {"2026-12", "2027-01"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dueMonths(c.day, c.lastRun, c.now, c.start), c.expected) << c.what;
  }
}

TEST(DueMonths, ReadsNowInLocalTime) {
  ScopedTz tz("Asia/Shanghai");
  // 2026-12-14 17:00 UTC is already the 15th in Shanghai.
  const DateTime now = DateTime::utcOf(2026, 12, 14, 17, 0);
  // Shanghai is UTC+8, so 17:00 UTC on the 14th is 01:00 on the 15th, which reaches day 15 and
  // makes December due.
  EXPECT_EQ(dueMonths(15, std::nullopt, now, "2026-12"), Keys{"2026-12"});
}

TEST(DueMonths, MalformedKeyIsAnArgumentError) {
  ScopedTz tz("Asia/Shanghai");
  // The start key cannot be parsed as a month, and the call throws instead of returning an empty
  // list.
  EXPECT_THROW(dueMonths(1, std::nullopt, DateTime::local(2026, 12, 14), "garbage"), ArgumentError);
}

}  // namespace
}  // namespace vellumar
