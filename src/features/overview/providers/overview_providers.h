#pragma once
// The overview's providers: the goal board of the current ledger with the baselines it seeds, the
// six months of flows its surplus estimate reads, and the two writes of the page (the reviewed
// month and a goal's baseline reset).
//
//   state.get(goalProgressProvider)          // the board: goals, or a message, or empty
//   state.get(reviewedMonthProvider)         // setting reviewed_month; nothing while absent
//   markMonthReviewed(state);                // reviewed_month = this month's key
//   resetGoalBaseline(state, progress);      // the goal's track starts again from today
#include <string>
#include <vector>

#include "features/overview/domain/goal_progress.h"
#include "features/report/domain/report_calc.h"
#include "features/settings/providers/settings_providers.h"
#include "shared/state/provider_registry.h"

namespace vellumar {

inline constexpr const char* kReviewedMonthKey = "reviewed_month";
inline constexpr const char* kGoalBaselinesKey = "goal_baselines";

extern const ProviderKey<SettingValue> reviewedMonthProvider;
// monthlyFlows of the current month and the five before it. Read again when the current ledger or
// the exchange-rate table changes, not on every new transaction; empty while there is no ledger
// or the rates are not loaded.
extern const ProviderKey<std::vector<MonthFlow>> halfYearFlowsProvider;
// Empty without a ledger or without goals that have an amount and a horizon; the message
// "正在计算…" while the rates, accounts or groups are not there, "基准待定" for a base below 1;
// fails with the error of the rates, the accounts or the groups. Seeds missing baselines.
extern const ProviderKey<GoalBoard> goalProgressProvider;

void markMonthReviewed(AppState& state);
// Only for a current base above 0: the goal's baseline becomes (today, the current base).
void resetGoalBaseline(AppState& state, const GoalProgress& progress);

}  // namespace vellumar
