#include "app/app_state.h"

#include <QCoreApplication>

#include <map>
#include <thread>
#include <vector>

#include "core/money/money.h"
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

// A provider that follows a core watcher's results: a value, an error, or loading (neither).
template <class T>
class FollowingProvider : public Provider<T> {
 public:
  explicit FollowingProvider(const char* name) { this->setObjectName(QString::fromLatin1(name)); }
  template <class Watcher>
  void follow(Watcher& watcher) {
    sub_ = watcher.listen([this](const db::WatchResult<T>& r) {
      if (r.error) this->fail(QString::fromStdString(r.errorMessage()));
      else if (r.value) this->set(*r.value);
      else this->setLoading();
    });
  }
  void stop() { sub_.reset(); }

 private:
  db::Subscription sub_;
};

}  // namespace

struct AppState::Impl {
  // Background start-up work; joined before the database goes (each has its own connection).
  std::vector<std::thread> workers;
  std::unique_ptr<AppDatabase> db;
  std::unique_ptr<SettingsRepository> settings;
  std::unique_ptr<BookkeepingRepositories> repos;
  std::unique_ptr<FxRepository> fx;
  // Core watchers; the providers below follow them.
  std::unique_ptr<FxTableWatcher> fxWatcher;
  std::unique_ptr<BookkeepingWatchers> watchers;

  std::map<std::string, std::unique_ptr<WatchedProvider<SettingValue>>> settingProviders;
  std::unique_ptr<Provider<bool>> privacy, hideNames;
  std::unique_ptr<Provider<AccountNames>> names;

  std::unique_ptr<FollowingProvider<Ledger>> currentLedger;
  std::unique_ptr<FollowingProvider<std::vector<Ledger>>> ledgerList;
  std::unique_ptr<FollowingProvider<std::vector<Account>>> accountList;
  std::unique_ptr<FollowingProvider<std::vector<AccountGroup>>> groupList;
  std::unique_ptr<FollowingProvider<CategoryTree>> categoryTree;
  std::unique_ptr<FollowingProvider<std::vector<Budget>>> budgetList;
  std::unique_ptr<FollowingProvider<FxTablePtr>> fxTable;
  std::unique_ptr<FollowingProvider<BalanceSummary>> balanceSummary;
};

std::unique_ptr<AppState> AppState::open(const std::string& dbPath, bool restoredOnLaunch) {
  auto impl = std::make_unique<Impl>();
  impl->db = AppDatabase::open(dbPath);
  impl->settings = std::make_unique<SettingsRepository>(*impl->db);
  impl->repos = std::make_unique<BookkeepingRepositories>(*impl->db, *impl->settings);
  impl->fx = std::make_unique<FxRepository>(*impl->db);
  impl->fxWatcher = vellumar::fxTableProvider(*impl->db);
  impl->watchers = std::make_unique<BookkeepingWatchers>(*impl->repos, impl->fxWatcher.get());
  return std::unique_ptr<AppState>(new AppState(std::move(impl), restoredOnLaunch));
}

AppState::AppState(std::unique_ptr<Impl> impl, bool restoredOnLaunch)
    : impl_(std::move(impl)), restoredOnLaunch_(restoredOnLaunch) {
  Impl& m = *impl_;
  BookkeepingWatchers& w = *m.watchers;
  m.currentLedger = std::make_unique<FollowingProvider<Ledger>>("currentLedgerProvider");
  m.currentLedger->follow(*w.currentLedger);
  m.ledgerList = std::make_unique<FollowingProvider<std::vector<Ledger>>>("ledgersProvider");
  m.ledgerList->follow(*w.ledgers);
  m.accountList = std::make_unique<FollowingProvider<std::vector<Account>>>("accountsProvider");
  m.accountList->follow(w.accounts);
  m.groupList = std::make_unique<FollowingProvider<std::vector<AccountGroup>>>("accountGroupsProvider");
  m.groupList->follow(w.accountGroups);
  m.categoryTree = std::make_unique<FollowingProvider<CategoryTree>>("categoryTreeProvider");
  m.categoryTree->follow(w.categoryTree);
  m.budgetList = std::make_unique<FollowingProvider<std::vector<Budget>>>("budgetsProvider");
  m.budgetList->follow(w.budgets);
  m.fxTable = std::make_unique<FollowingProvider<FxTablePtr>>("fxTableProvider");
  m.fxTable->follow(*m.fxWatcher);
  m.balanceSummary = std::make_unique<FollowingProvider<BalanceSummary>>("balanceSummaryProvider");
  m.balanceSummary->follow(w.balanceSummary);
}

AppState::~AppState() {
  for (auto& w : impl_->workers)
    if (w.joinable()) w.join();
  Impl& m = *impl_;
  // Providers first, then the core watchers, then the repositories, then the connection.
  m.names.reset();
  m.hideNames.reset();
  m.privacy.reset();
  m.balanceSummary.reset();
  m.fxTable.reset();
  m.budgetList.reset();
  m.categoryTree.reset();
  m.groupList.reset();
  m.accountList.reset();
  m.ledgerList.reset();
  m.currentLedger.reset();
  m.settingProviders.clear();
  m.watchers.reset();
  m.fxWatcher.reset();
  m.fx.reset();
  m.repos.reset();
  m.settings.reset();
  m.db.reset();
}

AppDatabase& AppState::database() { return *impl_->db; }
SettingsRepository& AppState::settings() { return *impl_->settings; }
LedgerRepository& AppState::ledgers() { return impl_->repos->ledgers; }
AccountRepository& AppState::accounts() { return impl_->repos->accounts; }
AccountGroupRepository& AppState::accountGroups() { return impl_->repos->accountGroups; }
CategoryRepository& AppState::categories() { return impl_->repos->categories; }
BudgetRepository& AppState::budgets() { return impl_->repos->budgets; }
FxRepository& AppState::fx() { return *impl_->fx; }

Provider<Ledger>* AppState::currentLedgerProvider() { return impl_->currentLedger.get(); }
Provider<std::vector<Ledger>>* AppState::ledgersProvider() { return impl_->ledgerList.get(); }
Provider<std::vector<Account>>* AppState::accountsProvider() { return impl_->accountList.get(); }
Provider<std::vector<AccountGroup>>* AppState::accountGroupsProvider() { return impl_->groupList.get(); }
Provider<CategoryTree>* AppState::categoryTreeProvider() { return impl_->categoryTree.get(); }
Provider<std::vector<Budget>>* AppState::budgetsProvider() { return impl_->budgetList.get(); }
Provider<FxTablePtr>* AppState::fxTableProvider() { return impl_->fxTable.get(); }
Provider<BalanceSummary>* AppState::balanceSummaryProvider() { return impl_->balanceSummary.get(); }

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
    impl_->hideNames->setObjectName(QStringLiteral("privacyHideNamesProvider"));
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
    auto* accounts = accountsProvider();
    impl_->names = std::make_unique<Provider<AccountNames>>([privacy, hide, accounts]() -> AccountNames {
      if (privacy->state() != ProviderBase::State::Data || !*privacy->value()) return std::nullopt;
      if (hide->state() != ProviderBase::State::Data || !*hide->value()) return std::nullopt;
      // Every account of the current ledger, hidden ones included; none while they are loading.
      std::vector<int64_t> ids;
      if (accounts->state() == ProviderBase::State::Data)
        for (const Account& a : *accounts->value()) ids.push_back(a.id);
      return privacyAccountNames(std::move(ids));
    });
    impl_->names->setObjectName(QStringLiteral("accountDisplayNamesProvider"));
    auto* p = impl_->names.get();
    // Only the switches and the account list matter; their changes recompute the map.
    for (ProviderBase* dep : std::initializer_list<ProviderBase*>{privacy, hide, accounts})
      QObject::connect(dep, &ProviderBase::changed, p, [p] { p->refresh(); });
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
