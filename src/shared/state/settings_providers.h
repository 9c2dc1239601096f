#pragma once
// The window's providers of the settings store, privacy mode and the exchange rates: state every
// screen reads, so it lives under the screens (writing the rates is the settings feature's).
//
//   state.get(settingProvider, "nav_order")   // the stored text of one key; nothing while absent
//   state.get(privacyModeProvider)            // "privacy_mode" == "on"; also sets privacyModeOn
//   state.get(fxTableProvider)                // the current exchange-rate table, shared by its readers
//   storeSetting(state, this, "nav_order", "/settings");   // a screen's change: shown at once, stored on a worker
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/money/fx_table.h"
#include "shared/state/provider_registry.h"

class QWidget;

namespace vellumar {

using SettingValue = std::optional<std::string>;

// The settings the window reads on its own thread, once, when first asked: the two privacy switches,
// so amounts and names are masked from the first frame on. With the current ledger
// (currentLedgerProvider) they are the window's only reads of its own; every other setting is read
// on a worker, and its screen shows its default until the value comes.
inline constexpr std::array<std::string_view, 2> kFirstFrameSettings = {"privacy_mode", "privacy_hide_names"};
bool isFirstFrameSetting(std::string_view key);
using FxTablePtr = std::shared_ptr<FxTable>;

// One provider per settings key, read again after every write to app_settings; on a worker
// except the first read of a first-frame setting.
extern const ProviderFamily<SettingValue> settingProvider;
// True only for "on"; each value it takes is stored in the process-wide privacyModeOn in the same
// step, so every amount formatted after the change is masked (its only writer).
extern const ProviderKey<bool> privacyModeProvider;
extern const ProviderKey<bool> privacyHideNamesProvider;
// The current exchange-rate table; one shared table, so `missing` collects every reader's lookups.
extern const ProviderKey<FxTablePtr> fxTableProvider;

// A screen's change of a setting: the setting's provider (and what follows it) takes the value at
// once, and the value is stored through the window's door, on a worker. A failure is toasted over
// `context` in words, and the provider goes back to what is stored.
// `quiet`: a failure goes to standard error only (a change the user did not ask for as such).
void storeSetting(AppState& state, QWidget* context, const std::string& key, const std::string& value,
                  bool quiet = false);
void setPrivacyMode(AppState& state, bool on, QWidget* context = nullptr);
void setPrivacyHideNames(AppState& state, bool hide, QWidget* context = nullptr);

}  // namespace vellumar
