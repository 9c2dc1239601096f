#pragma once
// Which months a monthly rule still has to book at a given moment.
#include <optional>
#include <string>
#include <vector>

#include "core/utils/date_time.h"

namespace vellumar {

// A rule books at most this many months in one run; older missed months are skipped for good.
inline constexpr std::size_t kMaxDueMonths = 24;

// Month keys ("YYYY-MM", oldest first) from the later of startMonth and the month after
// lastRunMonth up to the latest month whose booking day has come at `now`; at most the latest 24.
// Throws ArgumentError for a malformed month key.
std::vector<std::string> dueMonths(int dayOfMonth, const std::optional<std::string>& lastRunMonth,
                                   const DateTime& now, const std::string& startMonth);

}  // namespace vellumar
