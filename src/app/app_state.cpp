#include "app/app_state.h"

#include <QCoreApplication>

#include <map>
#include <thread>
#include <vector>

#include "core/money/money.h"
#include "features/asset_history/providers/asset_history_auto_capture.h"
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

// A switch setting as a bool (true only for "on") that follows the setting. onValue, when given,
// sees each value in the same step in which it is computed.
std::unique_ptr<Provider<bool>> switchProvider(Provider<SettingValue>* setting, const char* name,
                                               std::function<void(bool)> onValue = {}) {
  auto out = std::make_unique<Provider<bool>>([setting, onValue = std::move(onValue)] {
    const bool on = setting->valueOr(std::nullopt) == std::optional<std::string>("on");
    if (onValue) onValue(on);
    return on;
  });
  out->setObjectName(QString::fromLatin1(name));
  auto* p = out.get();
  QObject::connect(setting, &ProviderBase::changed, p, [p] { p->refresh(); });
  if (setting->state() == ProviderBase::State::Data) p->refresh();
  return out;
}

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
  std::unique_ptr<TransactionRepository> transactions;
  std::unique_ptr<RecurringRepository> recurring;
  std::unique_ptr<AssetHistoryRepository> assetHistory;
  std::unique_ptr<BackupRepository> backups;
  std::unique_ptr<TradeRepository> trades;
  std::unique_ptr<WatchlistExporter> watchlist;
  std::unique_ptr<LedgerScopedWatcher<std::vector<RecurringRule>>> recurringWatcher;

  std::map<std::string, std::unique_ptr<WatchedProvider<SettingValue>>> settingProviders;
  std::unique_ptr<Provider<bool>> privacy, hideNames;
  std::unique_ptr<Provider<AccountNames>> names;

  std::unique_ptr<FollowingProvider<Ledger>> currentLedger;
  std::unique_ptr<FollowingProvider<std::vector<Ledger>>> ledgerList;
  std::unique_ptr<FollowingProvider<std::vector<Account>>> accountList;
  std::unique_ptr<FollowingProvider<std::vector<AccountGroup>>> groupList;
  std::unique_ptr<FollowingProvider<CategoryTree>> categoryTree;
  std::unique_ptr<FollowingProvider<std::vector<Budget>>> budgetList;
  std::unique_ptr<FollowingProvider<std::vector<RecurringRule>>> recurringList;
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
  impl->transactions = std::make_unique<TransactionRepository>(*impl->db);
  impl->recurring = std::make_unique<RecurringRepository>(*impl->db, *impl->transactions);
  impl->assetHistory = std::make_unique<AssetHistoryRepository>(*impl->db);
  impl->backups = std::make_unique<BackupRepository>(*impl->db, *impl->settings);
  impl->trades = std::make_unique<TradeRepository>(*impl->db);
  impl->watchlist = std::make_unique<WatchlistExporter>(*impl->settings, impl->repos->accounts, *impl->trades);
  auto* recurring = impl->recurring.get();
  impl->recurringWatcher = std::make_unique<LedgerScopedWatcher<std::vector<RecurringRule>>>(
      *impl->watchers->currentLedger, [recurring](const Ledger& l) { return recurring->watch(l.id); });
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
  m.recurringList = std::make_unique<FollowingProvider<std::vector<RecurringRule>>>("recurringRulesProvider");
  m.recurringList->follow(*m.recurringWatcher);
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
  m.recurringList.reset();
  m.categoryTree.reset();
  m.groupList.reset();
  m.accountList.reset();
  m.ledgerList.reset();
  m.currentLedger.reset();
  m.settingProviders.clear();
  m.recurringWatcher.reset();
  m.watchers.reset();
  m.fxWatcher.reset();
  m.watchlist.reset();
  m.trades.reset();
  m.backups.reset();
  m.assetHistory.reset();
  m.recurring.reset();
  m.transactions.reset();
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
TransactionRepository& AppState::transactions() { return *impl_->transactions; }
RecurringRepository& AppState::recurring() { return *impl_->recurring; }
AssetHistoryRepository& AppState::assetHistory() { return *impl_->assetHistory; }
BackupRepository& AppState::backups() { return *impl_->backups; }
TradeRepository& AppState::trades() { return *impl_->trades; }
WatchlistExporter& AppState::watchlistExporter() { return *impl_->watchlist; }

Provider<Ledger>* AppState::currentLedgerProvider() { return impl_->currentLedger.get(); }
Provider<std::vector<Ledger>>* AppState::ledgersProvider() { return impl_->ledgerList.get(); }
Provider<std::vector<Account>>* AppState::accountsProvider() { return impl_->accountList.get(); }
Provider<std::vector<AccountGroup>>* AppState::accountGroupsProvider() { return impl_->groupList.get(); }
Provider<CategoryTree>* AppState::categoryTreeProvider() { return impl_->categoryTree.get(); }
Provider<std::vector<Budget>>* AppState::budgetsProvider() { return impl_->budgetList.get(); }
Provider<std::vector<RecurringRule>>* AppState::recurringRulesProvider() { return impl_->recurringList.get(); }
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
    // The mapping step also sets the process-wide flag, so Money::format masks in the same step
    // in which the watchers hear of the new value.
    impl_->privacy = switchProvider(settingProvider("privacy_mode"), "privacyModeProvider",
                                    [](bool on) { privacyModeOn = on; });
  }
  return impl_->privacy.get();
}

Provider<bool>* AppState::privacyHideNamesProvider() {
  if (!impl_->hideNames) {
    impl_->hideNames = switchProvider(settingProvider("privacy_hide_names"), "privacyHideNamesProvider");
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

void AppState::keepShellServicesAlive(QObject* shell) {
  // Owned by the shell: gone (with any pending delay) when the shell goes. The watch-list export
  // starts here too once it exists.
  new AssetHistoryAutoCapture(*this, shell);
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
  // The watch-list export, after the guarded tasks and not awaited: it runs on the window's
  // connection in a later turn of the event loop, so the first frame does not wait for it. It
  // stores its own failures and never throws.
  QMetaObject::invokeMethod(
      this, [this] { impl_->watchlist->exportIfEnabled(); }, Qt::QueuedConnection);
}

}  // namespace vellumar
