#include "features/settings/providers/settings_tab_providers.h"

#include <memory>

#include "features/settings/data/fx_repository.h"
#include "shared/state/app_state.h"

namespace vellumar {

const ProviderKey<CategoryType> categoriesTabTypeProvider{"categoriesTabTypeProvider", [](AppState&) {
  auto p = std::make_unique<Provider<CategoryType>>();
  p->set(CategoryType::expense);
  return p;
}};

const ProviderKey<std::vector<FxRate>> fxRatesProvider{"fxRatesProvider", [](AppState& s) {
  auto p = std::make_unique<Provider<std::vector<FxRate>>>();
  p->reads({"fx_rates"});
  p->computes([&s] { return FxRepository(s.database()).listAll(); });
  return p;
}};

}  // namespace vellumar
