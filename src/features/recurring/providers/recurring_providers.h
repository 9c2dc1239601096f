#pragma once
// Every rule of the current ledger, active or not, in the order of creation.
#include <vector>

#include "core/db/tables/transactions.h"
#include "shared/state/provider_registry.h"

namespace vellumar {

extern const ProviderKey<std::vector<RecurringRule>> recurringRulesProvider;

}  // namespace vellumar
