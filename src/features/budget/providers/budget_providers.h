#pragma once
// The current ledger's budgets.
#include <vector>

#include "core/db/tables/transactions.h"
#include "shared/state/provider_registry.h"

namespace vellumar {

extern const ProviderKey<std::vector<Budget>> budgetsProvider;

}  // namespace vellumar
