#pragma once
// The overview's providers: the goal board of the current ledger with the baselines it seeds, the
// six months of flows its surplus estimate reads, and the two writes of the page (the reviewed
// month and a goal's baseline reset).
//
//   state.get(goalProgressProvider)          // the board: goals, or a message, or empty
//   state.get(reviewedMonthProvider)         // setting reviewed_month; nothing while absent
//   markMonthReviewed(state);                // reviewed_month = this month's key
//   resetGoalBaseline(state, this, progress); // the goal's track starts again from today (on a worker)
#include <string>
#include <vector>

#include "features/overview/domain/goal_progress.h"
#include "features/overview/domain/overview_figures.h"
#include "features/report/domain/report_calc.h"
#include "shared/state/settings_providers.h"
#include "shared/state/provider_registry.h"

class QWidget;

namespace vellumar {

inline constexpr const char* kReviewedMonthKey = "reviewed_month";
inline constexpr const char* kGoalBaselinesKey = "goal_baselines";

extern const ProviderKey<SettingValue> reviewedMonthProvider;
// The key figures: the summary's net worth and this month's income and expense in the base
// currency ("CNY" without a ledger). An input that is still loading counts as nothing (0, no
// transactions, no rates); one that failed passes its error on, and sums beyond int64 fail with
// "金额超出范围", so the page never shows a wrong figure.
extern const ProviderKey<OverviewFigures> overviewFiguresProvider;
// monthlyFlows of the current month and the five before it. Read again when the current ledger or
// the exchange-rate table changes, not on every new transaction; empty while there is no ledger
// or the rates are not loaded.
extern const ProviderKey<std::vector<MonthFlow>> halfYearFlowsProvider;
// Empty without a ledger or without goals that have an amount and a horizon; the message
// "正在计算…" while the rates, accounts or groups are not there, "基准待定" for a base below 1;
// fails with the error of the rates, the accounts or the groups. Seeds missing baselines.
extern const ProviderKey<GoalBoard> goalProgressProvider;

void markMonthReviewed(AppState& state, QWidget* context = nullptr);
// Only for a current base above 0: the goal's baseline becomes (today, the current base), written
// through the state's door (a failure is a toast over `context`).
void resetGoalBaseline(AppState& state, QWidget* context, const GoalProgress& progress);

}  // namespace vellumar
