/*
 * Serves the current ledger's recurring rules through ledgerScoped, read by
 * RecurringRepository::listAll, with "recurring_rules" as the table name passed alongside the
 * read.
 */
#include "features/recurring/providers/recurring_providers.h"

#include "features/ledger/providers/ledger_providers.h"
#include "features/recurring/data/recurring_repository.h"

namespace vellumar {

const ProviderKey<std::vector<RecurringRule>> recurringRulesProvider{"recurringRulesProvider", [](AppState& s) {
  return ledgerScoped<std::vector<RecurringRule>>(s, {"recurring_rules"}, [](AppDatabase& db, int64_t ledger) {
    return RecurringRepository(db).listAll(ledger);
  });
}};

}  // namespace vellumar
