#include "app/pages.h"

#include "app/router.h"
#include "features/account/ui/accounts_page.h"
#include "features/budget/ui/budgets_tab.h"
#include "features/import/ui/import_dialog.h"
#include "features/memo/ui/memo_page.h"
#include "features/recurring/ui/recurring_tab.h"
#include "features/report/ui/reports_page.h"
#include "features/trade/ui/trades_page.h"
#include "features/transaction/ui/transactions_page.h"

namespace vellumar {

const PageList& windowPages() {
  static const PageList pages = {
      {QStringLiteral("/accounts"), [](AppState& s) -> QWidget* { return new AccountsPage(s); }},
      {QStringLiteral("/reports"), [](AppState& s) -> QWidget* { return new ReportsPage(s); }},
      {QStringLiteral("/transactions"), [](AppState& s) -> QWidget* { return new TransactionsPage(s); }},
      {QStringLiteral("/trades"), [](AppState& s) -> QWidget* { return new TradesPage(s); }},
      {QStringLiteral("/memos"), [](AppState& s) -> QWidget* { return new MemoPage(s); }},
      {QStringLiteral("/settings"), [](AppState& s) -> QWidget* { return new SettingsPage(s, settingsTabs()); }},
  };
  return pages;
}

std::vector<SettingsTab> settingsTabs() {
  return {
      {QStringLiteral("预算"), [](AppState& s) -> QWidget* { return new BudgetsTab(s); }},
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
