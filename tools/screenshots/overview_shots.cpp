// The overview's and the profile tab's part of the sample data and of the shots.
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/overview/domain/goal_progress.h"
#include "features/overview/providers/overview_providers.h"
#include "features/overview/ui/overview_page.h"
#include "features/preference/data/preference_repository.h"
#include "features/preference/ui/preference_tab.h"
#include "features/preference/ui/profile_list_editors.h"
#include "shots.h"
#include "window_state.h"
#include "support/state_database.h"

namespace shots {

using namespace vellumar;

void fillOverviewSamples(AppState& state) {
  const int64_t ledger = state.get(currentLedgerProvider)->value()->id;
  AccountDraft broker;
  broker.name = "券商账户";
  broker.kind = AccountKind::equity;
  broker.balanceMinor = 98000000;
  broker.kindLabel = "A 股";
  AccountRepository(testing::stateDb(state)).add(ledger, broker);

  Preference p;
  p.ageRange = "30–35 岁";
  p.family = "已婚有孩";
  p.dependents = 2;
  p.incomeStability = "稳定（固定工资为主）";
  p.monthlyIncomeYuan = 35000;
  p.annualSpendYuan = 240000;
  p.riskLevel = "R3 平衡型";
  p.maxDrawdown = "20% 以内";
  p.horizon = "5–10 年";
  p.emergencyMonths = 6;
  p.quickCashYuan = 50000;
  p.preferred = {"指数基金", "债券基金", "黄金"};
  p.avoided = {"个股"};
  p.channels = {"银行 App", "雪球基金"};
  p.satellites = {{"数字货币（BTC）", 20000, 30, std::nullopt}};
  p.insurances = {"百万医疗", "重疾 50 万保额"};
  p.kidsEducation = {{6, 2038, 300000, std::string("大学")}};
  p.goals = {{"应急金", 50000, 1}, {"买房首付", 1000000, 5}, {"提前退休", 8000000, 20}};
  p.notes = {"明年可能换工作", "不想频繁操作"};
  PreferenceRepository(testing::stateDb(state)).save(p);

  // A category budget over its amount and one close to it, beside the total.
  BudgetRepository budgets(testing::stateDb(state));
  budgets.upsert(ledger, testing::stateDb(state).queryInt("SELECT \"id\" FROM \"categories\" WHERE \"ledger_id\" = ? AND \"name\" = '三餐' LIMIT 1", ledger),
                 15000);
  budgets.upsert(ledger, testing::stateDb(state).queryInt("SELECT \"id\" FROM \"categories\" WHERE \"ledger_id\" = ? AND \"name\" = '外卖' LIMIT 1", ledger),
                 4500);

  // One goal started a year ago from a smaller base, so its row shows the lead over its track.
  GoalBaselines b;
  setBaseline(b, "买房首付", {calendarDate(clock::now().addDays(-365)), 30000000});
  SettingsRepository(testing::stateDb(state)).set(kGoalBaselinesKey, encodeGoalBaselines(b));
}

std::vector<PageShot> overviewPageShots() {
  return {{"page-overview-reviewed", "/overview", [](AppState& s) { markMonthReviewed(s); },
           [](AppState& s) { SettingsRepository(testing::stateDb(s)).remove(kReviewedMonthKey); }}};
}

std::vector<WidgetShot> overviewWidgetShots() {
  auto toBottom = [](QWidget* w) {
    for (QScrollArea* area : w->findChildren<QScrollArea*>())
      area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  };
  return {{"tab-profile", [](AppState& s) -> QWidget* { return new PreferenceTab(s); }},
          {"tab-profile-lists", [](AppState& s) -> QWidget* { return new PreferenceTab(s); }, toBottom},
          {"page-overview-cards", [](AppState& s) -> QWidget* { return new OverviewPage(s); }, toBottom}};
}

std::vector<DialogShot> overviewDialogShots() {
  return {
      {"dialog-profile-goal-new", [](QWidget* w, AppState&) { showGoalDialog(w, std::nullopt); }},
      {"dialog-profile-goal-edit",
       [](QWidget* w, AppState&) { showGoalDialog(w, FinancialGoal{"买房首付", 1000000, 5}); }},
      {"dialog-profile-kids", [](QWidget* w, AppState&) { showKidsDialog(w, std::nullopt); }},
      {"dialog-profile-satellite",
       [](QWidget* w, AppState&) { showSatelliteDialog(w, SatelliteBet{"数字货币（BTC）", 20000, 30, std::nullopt}); }},
      {"dialog-profile-note",
       [](QWidget* w, AppState&) {
         showNoteDialog(w, QStringLiteral("补充说明"), QStringLiteral("如：明年可能换工作；不想频繁操作；父母有医保"),
                        std::nullopt);
       }},
      {"dialog-profile-channel", [](QWidget* w, AppState&) { showChannelDialog(w, std::nullopt); }},
  };
}

}  // namespace shots
