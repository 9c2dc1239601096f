#pragma once
// The financial profile in the window: its value (read again after every write of the profile)
// and the store the form saves through.
//
//   state.get(preferenceProvider)   // the profile; the error state for a stored document that
//                                   // cannot be read ("出错了：" in the tab)
#include "features/preference/domain/preference.h"
#include "shared/state/provider_registry.h"

namespace vellumar {

extern const ProviderKey<Preference> preferenceProvider;

}  // namespace vellumar
