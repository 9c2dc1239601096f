/*
 * Builds the one static table of window pages, each pairing a router path with a factory that
 * makes that page's widget from the AppState, together with the tab lists that the advisor and
 * settings pages receive. pageFor and hasPage search whichever list they are handed, so tests can
 * pass their own list in place of windowPages(). Each factory call makes a new widget. The advisor
 * and settings factories build their tab lists at the moment the page is made.
 */
#include "app/pages.h"

#include "app/router.h"
#include "features/account/ui/accounts_page.h"
#include "features/ai_advisor/ui/action_list_tab.h"
#include "features/ai_advisor/ui/advice_archive_tab.h"
#include "features/ai_advisor/ui/advisor_page.h"
#include "features/ai_advisor/ui/providers_tab.h"
#include "features/ai_advisor/ui/send_dialog.h"
#include "features/ai_advisor/providers/advisor_providers.h"
#include "features/snapshot/ui/snapshot_tab.h"
#include "features/budget/ui/budgets_tab.h"
#include "features/import/ui/import_dialog.h"
#include "features/memo/ui/memo_page.h"
#include "features/overview/ui/overview_page.h"
#include "features/preference/ui/preference_tab.h"
#include "features/recurring/ui/recurring_tab.h"
#include "features/settings/ui/account_groups_tab.h"
#include "features/settings/ui/agent_tab.h"
#include "features/settings/ui/categories_tab.h"
#include "features/settings/ui/data_tab.h"
#include "features/settings/ui/fx_tab.h"
#include "features/settings/ui/ledgers_tab.h"
#include "features/settings/ui/reminders_tab.h"
#include "features/report/ui/reports_page.h"
#include "features/trade/ui/trades_page.h"
#include "features/transaction/ui/transactions_page.h"
#include "features/update_check/ui/about_tab.h"

namespace vellumar {

// Built once, on the first call, as a function-local static, and the returned reference stays
// valid for the rest of the program. The entries need not follow the rail order of
// defaultDestinations(), because every lookup goes by path.
const PageList& windowPages() {
  static const PageList pages = {
      {QStringLiteral("/accounts"), [](AppState& s) -> QWidget* { return new AccountsPage(s); }},
      {QStringLiteral("/overview"), [](AppState& s) -> QWidget* { return new OverviewPage(s); }},
      {QStringLiteral("/reports"), [](AppState& s) -> QWidget* { return new ReportsPage(s); }},
      {QStringLiteral("/transactions"), [](AppState& s) -> QWidget* { return new TransactionsPage(s); }},
      {QStringLiteral("/trades"), [](AppState& s) -> QWidget* { return new TradesPage(s); }},
      {QStringLiteral("/memos"), [](AppState& s) -> QWidget* { return new MemoPage(s); }},
      {QStringLiteral("/advisor"), [](AppState& s) -> QWidget* { return new AdvisorPage(s, advisorTabs()); }},
      {QStringLiteral("/settings"), [](AppState& s) -> QWidget* { return new SettingsPage(s, settingsTabs()); }},
  };
  return pages;
}

std::vector<AdvisorTab> advisorTabs() {
  // Fixed places: the index is the one of advisorTabProvider. A tab without a screen shows the
  // page's empty state until its screen joins here.
  return {
      {QStringLiteral("生成快照"),
       [](AppState& s) -> QWidget* {
         // Both callbacks capture `s` by reference, so the AppState must outlive the tab. The
         // first receives a widget and a snapshot id and opens the send dialog for them. The
         // second receives a session id and opens that advice session.
         return new SnapshotTab(s, {[&s](QWidget* w, int64_t id) { showSendDialog(w, s, id); },
                                    [&s](int64_t session) { openAdviceSession(s, session); }});
       }},
      {QStringLiteral("建议存档"), [](AppState& s) -> QWidget* { return new AdviceArchiveTab(s); }},
      {QStringLiteral("行动清单"), [](AppState& s) -> QWidget* { return new ActionListTab(s); }},
      {QStringLiteral("理财偏好"), [](AppState& s) -> QWidget* { return new PreferenceTab(s); }},
      {QStringLiteral("AI 模型"), [](AppState& s) -> QWidget* { return new ProvidersTab(s); }},
  };
}

// The tabs appear on the settings page in the order of this list.
std::vector<SettingsTab> settingsTabs() {
  return {
      {QStringLiteral("账本"), [](AppState& s) -> QWidget* { return new LedgersTab(s); }},
      {QStringLiteral("分类"), [](AppState& s) -> QWidget* { return new CategoriesTab(s); }},
      {QStringLiteral("账户归类"), [](AppState& s) -> QWidget* { return new AccountGroupsTab(s); }},
      {QStringLiteral("预算"), [](AppState& s) -> QWidget* { return new BudgetsTab(s); }},
      {QStringLiteral("周期记账"), [](AppState& s) -> QWidget* { return new RecurringTab(s); }},
      {QStringLiteral("汇率"), [](AppState& s) -> QWidget* { return new FxTab(s); }},
      {QStringLiteral("数据"), [](AppState& s) -> QWidget* { return new DataTab(s); }},
      {QStringLiteral("AI Agent"), [](AppState& s) -> QWidget* { return new AgentTab(s); }},
      {QStringLiteral("提醒"), [](AppState& s) -> QWidget* { return new RemindersTab(s); }},
      {QStringLiteral("关于"), [](AppState& s) -> QWidget* { return new AboutTab(s); }},
  };
}

// The first entry whose path matches and whose factory is set makes the page. An entry with an
// empty `make` is skipped, and the search goes on to later entries. A path with no usable entry,
// such as a destination with no feature yet, gets a PlaceholderPage titled with `label`.
QWidget* pageFor(const PageList& pages, const QString& path, const QString& label, AppState& state) {
  for (const PageEntry& p : pages)
    if (p.path == path && p.make) return p.make(state);
  return new PlaceholderPage(label);
}

// Matches on the path alone: an entry with an empty `make` still counts here, even though pageFor
// would give a placeholder for it.
bool hasPage(const PageList& pages, const QString& path) {
  for (const PageEntry& p : pages)
    if (p.path == path) return true;
  return false;
}

}  // namespace vellumar
