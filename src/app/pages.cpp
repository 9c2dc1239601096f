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
#include "features/import/ui/import_dialog.h"
#include "features/memo/ui/memo_page.h"
#include "features/recurring/ui/recurring_tab.h"
#include "features/trade/ui/trades_page.h"
#include "features/transaction/ui/transactions_page.h"

namespace vellumar {

const PageList& windowPages() {
  static const PageList pages = {
      {QStringLiteral("/accounts"), [](AppState& s) -> QWidget* { return new AccountsPage(s); }},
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
         return new SnapshotTab(s, {[&s](QWidget* w, int64_t id) { showSendDialog(w, s, id); },
                                    [&s](int64_t session) { openAdviceSession(s, session); }});
       }},
      {QStringLiteral("建议存档"), [](AppState& s) -> QWidget* { return new AdviceArchiveTab(s); }},
      {QStringLiteral("行动清单"), [](AppState& s) -> QWidget* { return new ActionListTab(s); }},
      {QStringLiteral("理财偏好"), nullptr},
      {QStringLiteral("AI 模型"), [](AppState& s) -> QWidget* { return new ProvidersTab(s); }},
  };
}

std::vector<SettingsTab> settingsTabs() {
  return {
      {QStringLiteral("周期记账"), [](AppState& s) -> QWidget* { return new RecurringTab(s); }},
      {QStringLiteral("数据"), [](AppState& s) -> QWidget* { return createImportActionTab(s); }},
  };
}

QWidget* pageFor(const PageList& pages, const QString& path, const QString& label, AppState& state) {
  for (const PageEntry& p : pages)
    if (p.path == path && p.make) return p.make(state);
  return new PlaceholderPage(label);
}

bool hasPage(const PageList& pages, const QString& path) {
  for (const PageEntry& p : pages)
    if (p.path == path) return true;
  return false;
}

}  // namespace vellumar
