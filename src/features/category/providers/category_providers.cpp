/*
 * Registers the current ledger's category tree as a provider. ledgerScoped receives the
 * "categories" table name and a builder that calls CategoryRepository::tree on the given database
 * and ledger.
 */
#include "features/category/providers/category_providers.h"

#include "features/category/data/category_repository.h"
#include "features/ledger/providers/ledger_providers.h"

namespace vellumar {

const ProviderKey<CategoryTree> categoryTreeProvider{"categoryTreeProvider", [](AppState& s) {
  return ledgerScoped<CategoryTree>(s, {"categories"}, [](AppDatabase& db, int64_t ledger) {
    return CategoryRepository(db).tree(ledger);
  });
}};

}  // namespace vellumar
