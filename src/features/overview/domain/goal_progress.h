#pragma once
// How far the financial base has come toward each financial goal of the profile: the required
// annual returns (from the base alone and with the yearly surplus), and the "track" from a stored
// starting point (the goal's baseline) to the target at the end of its horizon. Pure functions;
// the overview's providers read the inputs and write the baselines (setting `goal_baselines`).
//
//   GoalBaselines b = decodeGoalBaselines(stored);            // damaged entries dropped
//   if (seedBaselines(b, names, today, base)) write(encodeGoalBaselines(b));
//   GoalProgress g = goalProgress(findBaseline(b, goal.name), base, goal, reason, surplus, now);
//   goalMainLine(g)   // "仅靠现有资产约 8.4% / 年 · 含每年结余约 2.1% / 年"
//   goalTrackLine(g)  // "轨道应达 1,000.00，在轨道上（基准 2026-01-05）"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/money/decimal.h"
#include "core/utils/date_time.h"
#include "features/preference/domain/preference.h"
#include "features/report/domain/report_calc.h"
#include "features/snapshot/domain/snapshot_input.h"
#include "features/snapshot/domain/snapshot_numbers.h"

namespace vellumar {

// Where a goal's track starts: a calendar date (local midnight) and the financial base then.
struct GoalBaseline {
  DateTime date;
  int64_t minor = 0;
  bool operator==(const GoalBaseline&) const = default;
};

// Goal name → baseline, in the order of the stored object (new entries at the end).
using GoalBaselines = std::vector<std::pair<std::string, GoalBaseline>>;

// The compact JSON object {"name":{"date":"YYYY-MM-DD","minor":123},...}.
std::string encodeGoalBaselines(const GoalBaselines& baselines);
// Nothing, text that is not JSON, or JSON that is not an object: empty. An entry stays when its
// value is an object whose "date" (as text) reads as an ISO-8601 date and whose "minor" is an
// integer; other entries are dropped.
GoalBaselines decodeGoalBaselines(const std::optional<std::string>& text);
const GoalBaseline* findBaseline(const GoalBaselines& baselines, std::string_view name);
// Replaces the entry of the name, or appends one.
void setBaseline(GoalBaselines& baselines, const std::string& name, const GoalBaseline& baseline);
// Local midnight of the calendar date of `at`.
DateTime calendarDate(const DateTime& at);

// Every name without an entry gets (today, base). True when at least one was added.
bool seedBaselines(GoalBaselines& baselines, const std::vector<std::string>& names, const DateTime& today,
                   int64_t baseMinor);

struct GoalProgress {
  std::string name;
  int64_t currentMinor = 0;
  int64_t targetMinor = 0;
  double ratio = 0.0;      // current ÷ target, 0 when the target is 0 (the bar's fill only)
  double yearsLeft = 0.0;  // horizon − elapsed years, may be negative
  std::optional<GoalBaseline> baseline;
  std::optional<AnnualRate> rate;
  std::optional<AnnualRate> surplusRate;
  std::optional<std::string> surplusReason;
  std::optional<int64_t> expectedMinor;
  std::optional<int64_t> gapMinor;
  bool achieved = false;
  std::optional<std::string> blockedReason;
  bool operator==(const GoalProgress&) const = default;
};

// A board with a message shows only the message ("正在计算…", "基准待定").
struct GoalBoard {
  std::vector<GoalProgress> goals;
  std::optional<std::string> message;
  bool operator==(const GoalBoard&) const = default;
};

// The goals that qualify for the card: an amount of at least 1 yuan and at least 1 year.
std::vector<FinancialGoal> trackedGoals(const Preference& profile);

// Whole calendar days from the baseline's date to now's date ÷ 365.25; 0 without a baseline or
// for a baseline in the future. Counting calendar days (not the time between the two local
// midnights) keeps a daylight-saving change from dropping a day.
double elapsedYears(const std::optional<GoalBaseline>& baseline, const DateTime& now);

// Where the track puts the base after `elapsed` years, in minor units; none when it cannot say.
std::optional<int64_t> trackExpected(const std::optional<GoalBaseline>& baseline, int64_t years, int64_t targetMinor,
                                     const std::optional<Decimal>& surplusYuan, double elapsed);

GoalProgress goalProgress(const std::optional<GoalBaseline>& baseline, int64_t currentMinor, const FinancialGoal& goal,
                          const std::optional<std::string>& surplusReason, const std::optional<Decimal>& surplusYuan,
                          const DateTime& now);

// The row's texts. `money` formats an amount (Money::format, masked in privacy mode).
std::string goalYearsText(const GoalProgress& g);    // "剩 3.5 年" or "已到期限"
std::string goalPercentText(const GoalProgress& g);  // ratio × 100, no decimals, not capped
std::string goalMainLine(const GoalProgress& g);
// Empty when the row shows no track line.
std::string goalTrackLine(const GoalProgress& g);
// -1 behind the track, 0 on it (or no track), 1 ahead: the colour of the track line.
int goalTrackLead(const GoalProgress& g);

}  // namespace vellumar
