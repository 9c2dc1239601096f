/*
 * Computes the month-aligned date ranges the reports read, using the month helpers from
 * core/utils/month.h.
 */
#include "features/report/domain/report_window.h"

#include "core/errors.h"
#include "core/utils/month.h"
#include "core/utils/text.h"

namespace vellumar {

ReportWindow reportWindow(int months, const DateTime& now) {
  const int n = months < 1 ? 1 : months;
  ReportWindow w;
  // For n = 6 with now in December 2026, start steps back five months from 2026-12-01 to
  // 2026-07-01.
  w.start = addMonths(monthStart(now), -(n - 1));
  w.end = nextMonthStart(now);
  w.monthKeys = monthKeysBetween(w.start, now);
  return w;
}

DateRange monthRange(const DateTime& at) { return {monthStart(at), nextMonthStart(at)}; }

// Length is counted in UTF-16 units, so any four-character text is taken as a year and must then
// pass the digit check.
bool isYearPeriod(std::string_view period) { return text::utf16Length(period) == 4; }

DateRange periodRange(std::string_view period) {
  if (!isYearPeriod(period)) return monthRange(parseMonthKey(period));
  int64_t year = 0;
  for (char c : period) {
    if (c < '0' || c > '9') throw ArgumentError("无效的年份：" + std::string(period));
    year = year * 10 + (c - '0');
  }
  return {DateTime::local(year, 1, 1), DateTime::local(year + 1, 1, 1)};
}

}  // namespace vellumar
