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
#include "support/sample_profile.h"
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

  PreferenceRepository(testing::stateDb(state)).save(testing::sampleProfile());

  // A category budget over its amount and one close to it, beside the total.
  BudgetRepository budgets(testing::stateDb(state));
  // Each category id is looked up by name within this ledger, and LIMIT 1 keeps a single id if the
  // name repeats; upsert sets the budget of that category instead of adding a second one.
  budgets.upsert(ledger, testing::stateDb(state).queryInt("SELECT \"id\" FROM \"categories\" WHERE \"ledger_id\" = ? AND \"name\" = '三餐' LIMIT 1", ledger),
                 15000);
  budgets.upsert(ledger, testing::stateDb(state).queryInt("SELECT \"id\" FROM \"categories\" WHERE \"ledger_id\" = ? AND \"name\" = '外卖' LIMIT 1", ledger),
                 4500);

  // One goal started a year ago from a smaller base, so its row shows the lead over its track.
  GoalBaselines b;
  // The baseline is keyed by the goal's name, so it only reaches a goal named exactly like this;
  // it is dated 365 days before the clock's now, with an amount of 30000000.
  setBaseline(b, "买房首付", {calendarDate(clock::now().addDays(-365)), 30000000});
  // All baselines are encoded into one setting, so this write replaces whatever baselines were
  // stored before.
  SettingsRepository(testing::stateDb(state)).set(kGoalBaselinesKey, encodeGoalBaselines(b));
}

// The month is marked reviewed before the shot and the reviewed-month setting is removed
// afterwards, so later shots see the month as not yet reviewed.
std::vector<PageShot> overviewPageShots() {
  return {{"page-overview-reviewed", "/overview", [](AppState& s) { markMonthReviewed(s); },
           [](AppState& s) { SettingsRepository(testing::stateDb(s)).remove(kReviewedMonthKey); }}};
}

std::vector<WidgetShot> overviewWidgetShots() {
  // Scrolls every scroll area inside the shown widget to its bottom, to bring content below the
  // first screen into the shot.
  auto toBottom = [](QWidget* w) {
    for (QScrollArea* area : w->findChildren<QScrollArea*>())
      area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  };
  // Both profile tab shots build the same tab; the second differs only by scrolling down to the
  // list editors.
  return {{"tab-profile", [](AppState& s) -> QWidget* { return new PreferenceTab(s); }},
          {"tab-profile-lists", [](AppState& s) -> QWidget* { return new PreferenceTab(s); }, toBottom},
          {"page-overview-cards", [](AppState& s) -> QWidget* { return new OverviewPage(s); }, toBottom}};
}

// Each entry opens its dialog on the given parent: nullopt opens it empty as a new entry, and a
// value fills it as an edit of that value.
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
