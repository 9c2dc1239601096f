#include "app/app_state.h"

#include <QCoreApplication>

#include <map>
#include <thread>
#include <vector>

#include "core/money/money.h"
#include "features/settings/data/fx_repository.h"
#include "features/settings/domain/privacy_names.h"

namespace vellumar {

namespace {

// A provider fed by a core subscription; the subscription ends with the provider.
template <class T>
class WatchedProvider : public Provider<T> {
 public:
  using Provider<T>::Provider;
  void hold(db::Subscription s) { sub_ = std::move(s); }

 private:
  db::Subscription sub_;
};

}  // namespace

struct AppState::Impl {
  // Background start-up work; joined before the database goes (each has its own connection).
  std::vector<std::thread> workers;
  std::unique_ptr<AppDatabase> db;
  std::unique_ptr<SettingsRepository> settings;
  // Providers go before the database they subscribe to (members are destroyed in reverse order).
  std::map<std::string, std::unique_ptr<WatchedProvider<SettingValue>>> settingProviders;
  std::unique_ptr<Provider<bool>> privacy, hideNames;
  std::unique_ptr<Provider<AccountNames>> names;
};

std::unique_ptr<AppState> AppState::open(const std::string& dbPath, bool restoredOnLaunch) {
  auto impl = std::make_unique<Impl>();
  impl->db = AppDatabase::open(dbPath);
  impl->settings = std::make_unique<SettingsRepository>(*impl->db);
  return std::unique_ptr<AppState>(new AppState(std::move(impl), restoredOnLaunch));
}

AppState::AppState(std::unique_ptr<Impl> impl, bool restoredOnLaunch)
    : impl_(std::move(impl)), restoredOnLaunch_(restoredOnLaunch) {}

AppState::~AppState() {
  for (auto& w : impl_->workers)
    if (w.joinable()) w.join();
  // Watchers first, then the repositories, then the connection.
  impl_->names.reset();
  impl_->hideNames.reset();
  impl_->privacy.reset();
  impl_->settingProviders.clear();
  impl_->settings.reset();
  impl_->db.reset();
}

AppDatabase& AppState::database() { return *impl_->db; }
SettingsRepository& AppState::settings() { return *impl_->settings; }

Provider<SettingValue>* AppState::settingProvider(const std::string& key) {
  auto& p = impl_->settingProviders[key];
  if (!p) {
    p = std::make_unique<WatchedProvider<SettingValue>>();
    p->setObjectName(QString::fromStdString("setting " + key));
    auto* raw = p.get();
    p->hold(impl_->settings->watch(key, [raw](const SettingValue& v) { raw->set(v); }));
  }
  return p.get();
}

void AppState::setSetting(const std::string& key, const std::string& value) { impl_->settings->set(key, value); }

Provider<bool>* AppState::privacyModeProvider() {
  if (!impl_->privacy) {
    auto* setting = settingProvider("privacy_mode");
    // The mapping step also sets the process-wide flag, so Money::format masks in the same step
    // in which the watchers hear of the new value.
    impl_->privacy = std::make_unique<Provider<bool>>([setting] {
      const bool on = setting->valueOr(std::nullopt) == std::optional<std::string>("on");
      privacyModeOn = on;
      return on;
    });
    impl_->privacy->setObjectName(QStringLiteral("privacyModeProvider"));
    auto* p = impl_->privacy.get();
    QObject::connect(setting, &ProviderBase::changed, p, [p] { p->refresh(); });
    if (setting->state() == ProviderBase::State::Data) p->refresh();
  }
  return impl_->privacy.get();
}

Provider<bool>* AppState::privacyHideNamesProvider() {
  if (!impl_->hideNames) {
    auto* setting = settingProvider("privacy_hide_names");
    impl_->hideNames = std::make_unique<Provider<bool>>(
        [setting] { return setting->valueOr(std::nullopt) == std::optional<std::string>("on"); });
    auto* p = impl_->hideNames.get();
    QObject::connect(setting, &ProviderBase::changed, p, [p] { p->refresh(); });
    if (setting->state() == ProviderBase::State::Data) p->refresh();
  }
  return impl_->hideNames.get();
}

void AppState::setPrivacyMode(bool on) { setSetting("privacy_mode", on ? "on" : "off"); }
void AppState::setPrivacyHideNames(bool hide) { setSetting("privacy_hide_names", hide ? "on" : "off"); }

Provider<AccountNames>* AppState::accountDisplayNamesProvider() {
  if (!impl_->names) {
    auto* privacy = privacyModeProvider();
    auto* hide = privacyHideNamesProvider();
    impl_->names = std::make_unique<Provider<AccountNames>>([privacy, hide]() -> AccountNames {
      if (privacy->state() != ProviderBase::State::Data || !*privacy->value()) return std::nullopt;
      if (hide->state() != ProviderBase::State::Data || !*hide->value()) return std::nullopt;
      // Every account of the current ledger, hidden ones included, once the accounts exist.
      return privacyAccountNames({});
    });
    auto* p = impl_->names.get();
    QObject::connect(privacy, &ProviderBase::changed, p, [p] { p->refresh(); });
    QObject::connect(hide, &ProviderBase::changed, p, [p] { p->refresh(); });
    p->refresh();
  }
  return impl_->names.get();
}

void AppState::keepShellServicesAlive(QObject*) {
  // The watch-list export and the asset-history re-capture start here once they exist.
}

void AppState::startBackgroundStartupJobs() {
  // Quiet exchange-rate refresh when automatic and stale. The network never blocks the window: it
  // runs on a worker with its own connection, and every failure is swallowed (no message, no log).
  QPointer<AppState> self(this);
  const std::string path = impl_->db->path();
  impl_->workers.emplace_back([self, path] {
    bool wrote = false;
    try {
      db::Database connection(path);
      AppDatabase::setupSqlite(connection.handle());
      connection.exec("PRAGMA foreign_keys = ON");
      FxRepository(connection).refreshIfAutoAndStale();
      wrote = true;
    } catch (...) {
    }
    if (!wrote) return;
    // The window's watchers only hear of writes made on its own connection.
    QMetaObject::invokeMethod(
        qApp, [self] {
          if (self) self->database().markTablesChanged({"fx_rates", "app_settings"});
        },
        Qt::QueuedConnection);
  });
  // Watch-list export: WatchlistExporter::exportIfEnabled() — added with the export.
}

}  // namespace vellumar
