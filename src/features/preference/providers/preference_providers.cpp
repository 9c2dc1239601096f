/*
 * Registers the profile provider: it declares that it reads the preference_profiles table and
 * loads through PreferenceRepository on the database it is handed.
 */
#include "features/preference/providers/preference_providers.h"

#include "core/db/app_database.h"
#include "features/preference/data/preference_repository.h"
#include "shared/state/app_state.h"

namespace vellumar {

const ProviderKey<Preference> preferenceProvider{"preferenceProvider", [](AppState&) {
  auto p = std::make_unique<Provider<Preference>>();
  p->reads({"preference_profiles"});
  p->readsWith([] { return [](AppDatabase& db) { return PreferenceRepository(db).load(); }; });
  return p;
}};

}  // namespace vellumar
