/*
 * Provides the current ledger's budgets through BudgetRepository::list, using ledgerScoped with
 * budgets as the table the read depends on.
 */
#include "features/budget/providers/budget_providers.h"

#include "features/budget/data/budget_repository.h"
#include "features/ledger/providers/ledger_providers.h"

namespace vellumar {

const ProviderKey<std::vector<Budget>> budgetsProvider{"budgetsProvider", [](AppState& s) {
  return ledgerScoped<std::vector<Budget>>(s, {"budgets"}, [](AppDatabase& db, int64_t ledger) {
    return BudgetRepository(db).list(ledger);
  });
}};

}  // namespace vellumar
