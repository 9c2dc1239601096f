/*
 * Defines the settings tabs' two providers: a plain value holding the categories tab's type, and a
 * list of exchange-rate rows loaded from the database.
 */
#include "features/settings/providers/settings_tab_providers.h"

#include <memory>

#include "core/db/app_database.h"
#include "features/settings/data/fx_repository.h"
#include "shared/state/app_state.h"

namespace vellumar {

const ProviderKey<CategoryType> categoriesTabTypeProvider{"categoriesTabTypeProvider", [](AppState&) {
  auto p = std::make_unique<Provider<CategoryType>>();
  // Set once when the provider is created, with no table reads attached.
  p->set(CategoryType::expense);
  return p;
}};

const ProviderKey<std::vector<FxRate>> fxRatesProvider{"fxRatesProvider", [](AppState&) {
  auto p = std::make_unique<Provider<std::vector<FxRate>>>();
  p->reads({"fx_rates"});
  // The outer lambda returns the query that loads the rows on a given database; reads lists the
  // table it depends on.
  p->readsWith([] { return [](AppDatabase& db) { return FxRepository(db).listAll(); }; });
  return p;
}};

}  // namespace vellumar
