#pragma once
// The date ranges the reports read: the window of the last N months and the range of a period.
//
//   ReportWindow w = reportWindow(6, clock::now());   // December 2026: 2026-07-01 .. 2027-01-01
//   w.monthKeys                                         // "2026-07" … "2026-12", oldest first
//   DateRange y = periodRange("2025");                 // 2025-01-01 .. 2026-01-01
//   DateRange m = periodRange("2025-12");              // 2025-12-01 .. 2026-01-01
// Every bound is local midnight of a first day; `to` is exclusive.
#include <string>
#include <string_view>
#include <vector>

#include "core/utils/date_time.h"

namespace vellumar {

// The report ranges the page offers, in months; 12 at every start.
inline constexpr int kReportMonthChoices[] = {6, 12, 24};
inline constexpr int kDefaultReportMonths = 12;

struct DateRange {
  DateTime from;  // inclusive
  DateTime to;    // exclusive
  bool operator==(const DateRange&) const = default;
};

struct ReportWindow {
  DateTime start;                      // first day of the month N − 1 months before now's month
  DateTime end;                        // first day of the month after now's month (exclusive)
  std::vector<std::string> monthKeys;  // N keys, oldest first
  DateRange range() const { return {start, end}; }
  bool operator==(const ReportWindow&) const = default;
};

// The last `months` months up to and including now's month; a count below 1 counts as 1.
ReportWindow reportWindow(int months, const DateTime& now);

// The whole month of `at` (local).
DateRange monthRange(const DateTime& at);

// A text of exactly 4 characters is a year (a whole number, else ArgumentError); any other text is
// a month key read with parseMonthKey (ArgumentError when it cannot be read).
DateRange periodRange(std::string_view period);

// True for a period of exactly 4 characters (a year); every other period is a month.
bool isYearPeriod(std::string_view period);

}  // namespace vellumar
