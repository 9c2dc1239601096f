#pragma once
// The asset-records tab's own choices, kept for the whole run so that the view and the year
// survive leaving the reports page.
//
//   state.get(assetModeProvider)->set(AssetMode::year);   // "年资产"
//   state.get(assetYearProvider)->set(2024);              // the year the month view shows
#include "shared/state/provider_registry.h"

namespace vellumar {

enum class AssetMode { month, year };

// "月资产" at first.
extern const ProviderKey<AssetMode> assetModeProvider;
// The current year at first (of the clock when the provider is first read).
extern const ProviderKey<int> assetYearProvider;

}  // namespace vellumar
