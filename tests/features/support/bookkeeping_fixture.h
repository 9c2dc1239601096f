#pragma once
// A real ledger database in a temporary folder, with the repositories of the bookkeeping data.
#include <memory>
#include <string>

#include "core/db/app_database.h"
#include "features/account/data/account_group_repository.h"
#include "features/account/data/account_repository.h"
#include "features/budget/data/budget_repository.h"
#include "features/category/data/category_repository.h"
#include "features/ledger/data/ledger_repository.h"
#include "core/db/settings_repository.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

namespace vellumar::testing {

struct BookkeepingDb {
  TempDir dir;
  std::unique_ptr<AppDatabase> db = AppDatabase::open((dir / "ledger.sqlite").string());
  SettingsRepository settings{*db};
  LedgerRepository ledgers{*db, settings};
  CategoryRepository categories{*db};
  AccountRepository accounts{*db};
  AccountGroupRepository groups{*db};
  BudgetRepository budgets{*db};

  // The default ledger created by the opening.
  int64_t defaultLedger() const { return 1; }

  AccountDraft draft(const std::string& name, AccountKind kind = AccountKind::cash, int64_t balance = 0,
                     const std::string& currency = "CNY") const {
    return accountDraft(name, kind, balance, currency);
  }
};

}  // namespace vellumar::testing
