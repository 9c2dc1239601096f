#include "app/app_state.h"

#include <map>

#include "core/money/money.h"

namespace vellumar {

// Temporary in-memory settings until the database lands.
struct AppState::Impl {
  std::map<std::string, std::string> values;
  std::map<std::string, std::unique_ptr<Provider<SettingValue>>> settings;
  std::unique_ptr<Provider<bool>> privacy, hideNames;
  std::unique_ptr<Provider<AccountNames>> names;
};

std::unique_ptr<AppState> AppState::open(const std::string&, bool restoredOnLaunch) {
  return std::unique_ptr<AppState>(new AppState(std::make_unique<Impl>(), restoredOnLaunch));
}

AppState::AppState(std::unique_ptr<Impl> impl, bool restoredOnLaunch)
    : impl_(std::move(impl)), restoredOnLaunch_(restoredOnLaunch) {}
AppState::~AppState() = default;

Provider<SettingValue>* AppState::settingProvider(const std::string& key) {
  auto& p = impl_->settings[key];
  if (!p) {
    p = std::make_unique<Provider<SettingValue>>([this, key]() -> SettingValue {
      auto it = impl_->values.find(key);
      if (it == impl_->values.end()) return std::nullopt;
      return it->second;
    });
    p->refresh();
  }
  return p.get();
}

void AppState::setSetting(const std::string& key, const std::string& value) {
  impl_->values[key] = value;
  settingProvider(key)->refresh();
}

Provider<bool>* AppState::privacyModeProvider() {
  if (!impl_->privacy) {
    auto* setting = settingProvider("privacy_mode");
    impl_->privacy = std::make_unique<Provider<bool>>([setting] {
      const bool on = setting->valueOr(std::nullopt) == std::optional<std::string>("on");
      privacyModeOn = on;
      return on;
    });
    QObject::connect(setting, &ProviderBase::changed, impl_->privacy.get(), [p = impl_->privacy.get()] { p->refresh(); });
    impl_->privacy->refresh();
  }
  return impl_->privacy.get();
}

Provider<bool>* AppState::privacyHideNamesProvider() {
  if (!impl_->hideNames) {
    auto* setting = settingProvider("privacy_hide_names");
    impl_->hideNames = std::make_unique<Provider<bool>>(
        [setting] { return setting->valueOr(std::nullopt) == std::optional<std::string>("on"); });
    QObject::connect(setting, &ProviderBase::changed, impl_->hideNames.get(), [p = impl_->hideNames.get()] { p->refresh(); });
    impl_->hideNames->refresh();
  }
  return impl_->hideNames.get();
}

void AppState::setPrivacyMode(bool on) { setSetting("privacy_mode", on ? "on" : "off"); }
void AppState::setPrivacyHideNames(bool hide) { setSetting("privacy_hide_names", hide ? "on" : "off"); }

Provider<AccountNames>* AppState::accountDisplayNamesProvider() {
  if (!impl_->names) {
    impl_->names = std::make_unique<Provider<AccountNames>>([] { return AccountNames(); });
    impl_->names->refresh();
  }
  return impl_->names.get();
}

void AppState::keepShellServicesAlive(QObject*) {}
void AppState::startBackgroundStartupJobs() {}

}  // namespace vellumar
