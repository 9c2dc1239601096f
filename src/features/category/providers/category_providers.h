#pragma once
// The current ledger's category tree (archived categories included; pick lists leave them out).
#include "features/category/domain/category_tree.h"
#include "shared/state/provider_registry.h"

namespace vellumar {

extern const ProviderKey<CategoryTree> categoryTreeProvider;

}  // namespace vellumar
