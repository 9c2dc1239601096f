#include "features/category/providers/category_providers.h"

#include "features/category/data/category_repository.h"
#include "features/ledger/providers/ledger_providers.h"

namespace vellumar {

const ProviderKey<CategoryTree> categoryTreeProvider{"categoryTreeProvider", [](AppState& s) {
  return ledgerScoped<CategoryTree>(s, {"categories"}, [](AppState& s, int64_t ledger) {
    return CategoryRepository(s.database()).tree(ledger);
  });
}};

}  // namespace vellumar
