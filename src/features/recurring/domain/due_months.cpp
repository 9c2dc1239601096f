/*
 * Lists the month keys a monthly rule still owes at a given moment, keeping only the newest
 * kMaxDueMonths.
 */
#include "features/recurring/domain/due_months.h"

#include "core/utils/month.h"

namespace vellumar {

std::vector<std::string> dueMonths(int dayOfMonth, const std::optional<std::string>& lastRunMonth,
                                   const DateTime& now, const std::string& startMonth) {
  DateTime first = parseMonthKey(startMonth);
  if (lastRunMonth) {
    const DateTime next = nextMonthStart(parseMonthKey(*lastRunMonth));
    if (next > first) first = next;
  }
  const DateTime local = now.toLocal();
  DateTime last = monthStart(local);
  // This month's booking day has not come yet.
  if (local.day() < dayOfMonth) last = addMonths(last, -1);
  // Example: day 15, now 10 March, last run February: first is March and last is February, so
  // nothing is due.
  if (first > last) return {};
  std::vector<std::string> keys = monthKeysBetween(first, last);
  if (keys.size() > kMaxDueMonths) keys.erase(keys.begin(), keys.end() - kMaxDueMonths);
  return keys;
}

}  // namespace vellumar
