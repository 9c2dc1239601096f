#pragma once
// The repositories of the bookkeeping data over one database, and the core watchers the UI's
// providers wrap: currentLedgerProvider, ledgersProvider, accountsProvider, accountGroupsProvider,
// categoryTreeProvider, budgetsProvider and balanceSummaryProvider.
//
// Usage:
//   BookkeepingRepositories repos(db, settings);
//   BookkeepingWatchers w(repos);
//   auto sub = w.accounts.listen([](const auto& r) { ... });
//   BookkeepingWatchers w(repos, fxTableWatcher.get());   // the summary follows the rates
// Without an FxTableWatcher the summary converts with an empty table until setFxTable is called.
// Destroy the watchers before the repositories, and both before the database.
#include <memory>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/query_watcher.h"
#include "features/account/data/account_group_repository.h"
#include "features/account/data/account_repository.h"
#include "features/account/data/balance_summary_watcher.h"
#include "features/budget/data/budget_repository.h"
#include "features/category/data/category_repository.h"
#include "features/ledger/data/ledger_repository.h"
#include "features/ledger/data/ledger_scoped_watcher.h"
#include "features/settings/data/settings_repository.h"

namespace vellumar {

struct BookkeepingRepositories {
  BookkeepingRepositories(AppDatabase& db, SettingsRepository& settings)
      : ledgers(db, settings), categories(db), accounts(db), accountGroups(db), budgets(db) {}

  LedgerRepository ledgers;
  CategoryRepository categories;
  AccountRepository accounts;
  AccountGroupRepository accountGroups;
  BudgetRepository budgets;
};

class BookkeepingWatchers {
 public:
  explicit BookkeepingWatchers(BookkeepingRepositories& repos, FxTableWatcher* fx = nullptr);
  BookkeepingWatchers(const BookkeepingWatchers&) = delete;
  BookkeepingWatchers& operator=(const BookkeepingWatchers&) = delete;

  std::unique_ptr<db::QueryWatcher<Ledger>> currentLedger;
  std::unique_ptr<db::QueryWatcher<std::vector<Ledger>>> ledgers;
  LedgerScopedWatcher<std::vector<Account>> accounts;
  LedgerScopedWatcher<std::vector<AccountGroup>> accountGroups;
  LedgerScopedWatcher<CategoryTree> categoryTree;
  LedgerScopedWatcher<std::vector<Budget>> budgets;
  BalanceSummaryWatcher balanceSummary;
};

}  // namespace vellumar
