#include "features/budget/providers/budget_providers.h"

#include "features/budget/data/budget_repository.h"
#include "features/ledger/providers/ledger_providers.h"

namespace vellumar {

const ProviderKey<std::vector<Budget>> budgetsProvider{"budgetsProvider", [](AppState& s) {
  return ledgerScoped<std::vector<Budget>>(s, {"budgets"}, [](AppState& s, int64_t ledger) {
    return BudgetRepository(s.database()).list(ledger);
  });
}};

}  // namespace vellumar
