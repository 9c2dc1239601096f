#pragma once
// The window's providers of the settings store, privacy mode and the exchange rates: state every
// screen reads, so it lives under the screens (writing the rates is the settings feature's).
//
//   state.get(settingProvider, "nav_order")   // the stored text of one key; nothing while absent
//   state.get(privacyModeProvider)            // "privacy_mode" == "on"; also sets privacyModeOn
//   state.get(fxTableProvider)                // the current exchange-rate table, shared by its readers
//   writeSetting(state, "nav_order", "/settings");
#include <memory>
#include <optional>
#include <string>

#include "core/money/fx_table.h"
#include "shared/state/provider_registry.h"

namespace vellumar {

using SettingValue = std::optional<std::string>;
using FxTablePtr = std::shared_ptr<FxTable>;

// One provider per settings key, read again after every write to app_settings.
extern const ProviderFamily<SettingValue> settingProvider;
// True only for "on"; each value it takes is stored in the process-wide privacyModeOn in the same
// step, so every amount formatted after the change is masked (its only writer).
extern const ProviderKey<bool> privacyModeProvider;
extern const ProviderKey<bool> privacyHideNamesProvider;
// The current exchange-rate table; one shared table, so `missing` collects every reader's lookups.
extern const ProviderKey<FxTablePtr> fxTableProvider;

void writeSetting(AppState& state, const std::string& key, const std::string& value);
void setPrivacyMode(AppState& state, bool on);
void setPrivacyHideNames(AppState& state, bool hide);

}  // namespace vellumar
