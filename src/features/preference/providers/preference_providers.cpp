#include "features/preference/providers/preference_providers.h"

#include "features/preference/data/preference_repository.h"
#include "shared/state/app_state.h"

namespace vellumar {

const ProviderKey<Preference> preferenceProvider{"preferenceProvider", [](AppState& s) {
  auto p = std::make_unique<Provider<Preference>>();
  p->reads({"preference_profiles"});
  p->computes([&s] { return PreferenceRepository(s.database()).load(); });
  return p;
}};

}  // namespace vellumar
