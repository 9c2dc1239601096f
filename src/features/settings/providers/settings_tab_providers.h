#pragma once
// The providers of the settings tabs.
//
//   state.get(categoriesTabTypeProvider)->set(CategoryType::income);   // the categories tab's choice
//   state.get(fxRatesProvider)                                         // every rate row by currency
#include <vector>

#include "core/db/tables/all.h"
#include "shared/state/provider_registry.h"

namespace vellumar {

// The category type the categories tab shows: expense at every start, kept for the whole run
// (leaving the settings page or switching the ledger does not reset it).
extern const ProviderKey<CategoryType> categoriesTabTypeProvider;
// Every exchange-rate row, ordered by currency code.
extern const ProviderKey<std::vector<FxRate>> fxRatesProvider;

}  // namespace vellumar
