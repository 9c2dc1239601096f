/*
 * Provides the window's settings, the two privacy switches and the exchange-rate table as registry
 * providers, and writes settings back. Each settings key gets its own family provider that reads
 * app_settings. Each switch provider depends on one of those providers and recomputes when it
 * announces a change. storeSetting sets the key's provider at once and then writes through
 * AppState. If that write fails, a quiet read restores the stored value.
 */
#include "shared/state/settings_providers.h"

#include <algorithm>

#include "core/db/app_database.h"
#include "core/db/fx_rates.h"
#include "core/db/settings_repository.h"
#include "core/money/money.h"
#include "shared/state/app_state.h"

namespace vellumar {

namespace {

// A switch setting as a bool: true only for "on". `onValue` sees each value as it is computed.
std::unique_ptr<Provider<bool>> switchOf(AppState& s, const char* key, void (*onValue)(bool) = nullptr) {
  // Finds or creates the provider named settingProvider(key), so it is made before this switch and
  // comes earlier in creation order.
  auto* setting = s.get(settingProvider, key);
  auto p = std::make_unique<Provider<bool>>();
  p->dependsOn(setting);
  p->computes([setting, onValue] {
    // An absent setting, or any text other than "on" such as "off", compares unequal and gives
    // false.
    const bool on = need(setting) == SettingValue("on");
    if (onValue) onValue(on);
    return on;
  });
  return p;
}

}  // namespace

bool isFirstFrameSetting(std::string_view key) {
  return std::find(kFirstFrameSettings.begin(), kFirstFrameSettings.end(), key) != kFirstFrameSettings.end();
}

const ProviderFamily<SettingValue> settingProvider{
    "settingProvider", [](AppState&, const std::string& key) {
      auto p = std::make_unique<Provider<SettingValue>>();
      p->reads({"app_settings"});
      // A first-frame setting is read at once when first asked; every other read is a worker's.
      p->readsWith([key] { return [key](AppDatabase& db) { return SettingsRepository(db).get(key); }; },
                   isFirstFrameSetting(key));
      return p;
    }};

const ProviderKey<bool> privacyModeProvider{"privacyModeProvider", [](AppState& s) {
  // The callback runs inside each compute, so privacyModeOn changes in the same step as the
  // provider's value.
  return switchOf(s, "privacy_mode", [](bool on) { privacyModeOn = on; });
}};

const ProviderKey<bool> privacyHideNamesProvider{"privacyHideNamesProvider",
                                                 [](AppState& s) { return switchOf(s, "privacy_hide_names"); }};

const ProviderKey<FxTablePtr> fxTableProvider{"fxTableProvider", [](AppState&) {
  auto p = std::make_unique<Provider<FxTablePtr>>();
  p->reads({"fx_rates"});
  // Every read makes a new shared table instead of changing the old one, and readers that still
  // hold the old pointer keep it alive.
  p->readsWith([] { return [](AppDatabase& db) { return std::make_shared<FxTable>(readFxTable(db)); }; });
  return p;
}};

void storeSetting(AppState& state, QWidget* context, const std::string& key, const std::string& value, bool quiet) {
  auto* setting = state.get(settingProvider, key);
  setting->set(SettingValue(value));
  AppState* s = &state;
  state.write(
      context, [key, value](AppDatabase& db) { SettingsRepository(db).set(key, value); }, {},
      {.failed = [s, setting, key] {
        // The screen shows what is stored again.
        s->read<SettingValue>(
            nullptr, [key](AppDatabase& db) { return SettingsRepository(db).get(key); },
            [setting](SettingValue stored) { setting->set(std::move(stored)); }, /*quiet=*/true);
      },
       .quiet = quiet});
}

void setPrivacyMode(AppState& state, bool on, QWidget* context) {
  // Only "on" reads as true in switchOf, so writing "off" for false gives the same result as an
  // absent setting.
  storeSetting(state, context, "privacy_mode", on ? "on" : "off");
}
void setPrivacyHideNames(AppState& state, bool hide, QWidget* context) {
  storeSetting(state, context, "privacy_hide_names", hide ? "on" : "off");
}

}  // namespace vellumar
