#pragma once
// The key metrics of the snapshot ("**关键指标**" of section 2): quick money, the months the liquid
// funds last, and for every financial goal the annual return it needs, from the financial base
// alone and with the yearly surplus added. The growth formula, the solver, the monthly expense
// estimate and the education money are shared with the goal-progress card.
//
//   auto lines = keyMetricLines(input, masker);   // texts without the "- " list marker
//   auto goals = goalCagrs(input);                 // one per profile goal, profile order
//   SolvedRate s = solveRequiredRate(5, Decimal::fromInt(229000), Decimal::fromInt(192000),
//                                    Decimal::fromInt(1000000));
//   s.rate->percentText()                          // "-6.8%"
//
// Everything is exact: amounts are integers, yuan values are exact rationals (Decimal), and a rate
// that is a root of a ratio is an AnnualRate that is rounded exactly when written.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/money/decimal.h"
#include "features/snapshot/domain/masking.h"
#include "features/snapshot/domain/snapshot_input.h"
#include "features/snapshot/domain/snapshot_numbers.h"

namespace vellumar {

// Goals beyond this horizon are not solved: an exact solution would need numbers of millions of
// digits, and no plan spans more than a lifetime anyway. Their reason is kYearsTooLongReason.
inline constexpr int64_t kMaxGoalYears = 1000;
inline constexpr const char* kYearsTooLongReason = "年限过长（超过 1000 年）";

// The solver's result: exactly one of rate and reason is set.
struct SolvedRate {
  std::optional<AnnualRate> rate;
  // "所需年化低于 −50%" or "所需年化高于 100%" (U+2212 in the first).
  std::optional<std::string> reason;
  bool operator==(const SolvedRate&) const = default;
};

// The required return of a goal when the yearly surplus is added.
struct SurplusCagr {
  std::optional<AnnualRate> rate;  // none exactly when reason is set
  // Why no rate: "缺月收入", "缺年支出", "缺月收入、年支出", or a solver reason.
  std::optional<std::string> reason;
  // The yearly surplus used, after the education deduction, whole yuan rounded half away from
  // zero; 0 when the surplus was missing.
  int64_t surplusYuan = 0;
  // Where the surplus comes from: "近 N 年资产记录平均结余" or "月收入 × 12 − 年支出"; "" when missing.
  std::string source;
  // The education money of the horizon deducted from the surplus (whole yuan); 0 when missing.
  int64_t educationYuan = 0;
  bool operator==(const SurplusCagr&) const = default;
};

// The yearly surplus the goal metrics add (yuan, exact), before any education deduction: the mean
// surplus of the yearly asset records when it spans at least two years, else monthly income × 12 −
// the estimated monthly expense × 12. Exactly one of yuan and reason is set; source is set with yuan.
struct YearlySurplus {
  std::optional<Decimal> yuan;
  std::optional<std::string> reason;  // "缺月收入", "缺年支出" or "缺月收入、年支出"
  std::string source;                 // "近 N 年资产记录平均结余" or "月收入 × 12 − 年支出"
};
YearlySurplus yearlySurplus(const Preference& profile, const std::vector<SnapshotAssetRecord>& assetRecords,
                            const std::vector<MonthFlow>& flows);

// One profile goal's metrics.
struct GoalCagr {
  std::string name;
  std::optional<int64_t> years;        // the goal's horizon as given (none when not given)
  std::optional<int64_t> targetMinor;  // amountYuan × 100; none when the goal has no amount
  // The required annual return from the financial base alone; none when reason is set or covered.
  std::optional<AnnualRate> rate;
  // Set only together with rate.
  std::optional<SurplusCagr> withSurplus;
  // True when the financial base already reaches the target.
  bool covered = false;
  // Why nothing was computed: "缺目标金额", "缺年限", "缺目标金额、年限",
  // "金融资产（不含房产）减负债 ≤ 0" or kYearsTooLongReason.
  std::optional<std::string> reason;
  bool operator==(const GoalCagr&) const = default;
};

// The lines, in order: the quick-money line, the months line, then one line per goal ("目标所需
// 年化：" + text) or the single line "目标所需年化：无" without goals.
std::vector<std::string> keyMetricLines(const SnapshotInput& input, Masker& masker);

std::vector<GoalCagr> goalCagrs(const SnapshotInput& input);

// monthlyExpenseOf(input.monthlyFlows, input.preference.annualSpendYuan).
std::optional<int64_t> monthlyExpenseMinor(const SnapshotInput& input);
// The estimated monthly expense in minor units: the mean expense of the complete active months
// (active months other than the last flow's month; all active months when there are no others),
// rounded half away from zero, when that expense sum is above 0; else annualSpendYuan × 100 ÷ 12
// rounded the same way when that is above 0; else none.
std::optional<int64_t> monthlyExpenseOf(const std::vector<MonthFlow>& flows, std::optional<int64_t> annualSpendYuan);

// Sum of amountYuan over the items with both amount and year, fromYear ≤ year ≤ fromYear + years.
int64_t educationYuanWithin(const std::vector<KidsEducationGoal>& kidsEducation, int64_t fromYear, int64_t years);

// B × (1 + r)^n + S × ((1 + r)^n − 1) ÷ r (S × n when r is 0): the base grown n whole years with S
// added at the end of each year. Yuan, exact. Throws std::invalid_argument for years outside
// 0..kMaxGoalYears.
Decimal growthEndValue(const Decimal& rate, const Decimal& base, const Decimal& surplus, int64_t years);

// The annual rate that makes growthEndValue reach target after `years` (1 to kMaxGoalYears): a scan
// from −50 % to +100 % in steps of one point, then halving the bracket until it is at most 0.05
// points wide; the rate is the bracket's middle. Yuan values. Years above kMaxGoalYears give the
// reason kYearsTooLongReason; years below 1 throw std::invalid_argument.
SolvedRate solveRequiredRate(int64_t years, const Decimal& base, const Decimal& surplus, const Decimal& target);

}  // namespace vellumar
