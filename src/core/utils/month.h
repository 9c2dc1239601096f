#pragma once
// Month keys ("YYYY-MM"), month boundaries and the shared date texts. Every date-time built here
// is a local date-time at 00:00 on the first of a month; fields are read in the argument's own zone.
#include <string>
#include <string_view>
#include <vector>

#include "core/utils/date_time.h"

namespace vellumar {

std::string monthKey(const DateTime& dt);
// Throws ArgumentError when the key has no second piece or a piece is not a decimal integer.
// Lenient by design: "2024-5" and "2024-13" (January 2025) are read too.
DateTime parseMonthKey(std::string_view key);
// Whether the text is a month key as monthKey writes it for the years 1 to 9999: the year without
// leading zeros, "-", the month 01 to 12. What a stored month (a rule's start month) must be.
bool isMonthKey(std::string_view text);
DateTime monthStart(const DateTime& dt);
DateTime nextMonthStart(const DateTime& dt);
DateTime addMonths(const DateTime& dt, int64_t months);
std::vector<std::string> monthKeysBetween(const DateTime& from, const DateTime& to);
std::string formatDate(const DateTime& dt);       // 2024-03-05
std::string formatDateTime(const DateTime& dt);   // 2024-03-05 09:07
// Shortest exact decimal form ("0012.30" → "12.3"); text that is no number comes back trimmed.
std::string trimDecimal(std::string_view text);

}  // namespace vellumar
