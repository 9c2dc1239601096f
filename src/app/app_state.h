#pragma once
// The application state of the window: the one database of the process, its repositories, and a
// provider for each value the screens watch. Created once at start (tests build one over a
// temporary database); everything the screens show comes from here.
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/provider.h"
#include "core/db/app_database.h"
#include "core/money/fx_table.h"
#include "features/account/data/account_group_repository.h"
#include "features/asset_history/data/asset_history_repository.h"
#include "features/account/data/account_repository.h"
#include "features/account/domain/balance_summary.h"
#include "features/budget/data/budget_repository.h"
#include "features/category/data/category_repository.h"
#include "features/category/domain/category_tree.h"
#include "features/ledger/data/bookkeeping_watchers.h"
#include "features/ledger/data/ledger_repository.h"
#include "features/recurring/data/recurring_repository.h"
#include "features/settings/data/backup_repository.h"
#include "features/settings/data/fx_repository.h"
#include "features/settings/data/settings_repository.h"
#include "features/settings/data/watchlist_exporter.h"
#include "features/trade/data/trade_repository.h"
#include "features/transaction/data/transaction_repository.h"

namespace vellumar {

using SettingValue = std::optional<std::string>;
using AccountNames = std::optional<std::map<int64_t, std::string>>;
using FxTablePtr = std::shared_ptr<FxTable>;

class AppState : public QObject {
  Q_OBJECT
 public:
  // Opens (creating or upgrading) the ledger at dbPath. Throws with a message when it cannot.
  static std::unique_ptr<AppState> open(const std::string& dbPath, bool restoredOnLaunch);
  ~AppState() override;

  AppDatabase& database();
  // The long-lived repositories over the one connection.
  SettingsRepository& settings();
  LedgerRepository& ledgers();
  AccountRepository& accounts();
  AccountGroupRepository& accountGroups();
  CategoryRepository& categories();
  BudgetRepository& budgets();
  FxRepository& fx();
  TransactionRepository& transactions();
  RecurringRepository& recurring();
  AssetHistoryRepository& assetHistory();
  BackupRepository& backups();
  TradeRepository& trades();
  // The one watch-list exporter of the window (this platform's support, folder and clock).
  WatchlistExporter& watchlistExporter();

  // ---- bookkeeping providers -------------------------------------------------------------------
  // Lists of the current ledger re-scope when the current ledger changes; they stay loading while
  // there is no current ledger.
  Provider<Ledger>* currentLedgerProvider();
  Provider<std::vector<Ledger>>* ledgersProvider();
  Provider<std::vector<Account>>* accountsProvider();        // hidden ones included
  Provider<std::vector<AccountGroup>>* accountGroupsProvider();
  Provider<CategoryTree>* categoryTreeProvider();
  Provider<std::vector<Budget>>* budgetsProvider();
  // Every rule of the current ledger, active or not, in the order of creation.
  Provider<std::vector<RecurringRule>>* recurringRulesProvider();
  // The current exchange-rate table; shared by its readers so `missing` collects all lookups.
  Provider<FxTablePtr>* fxTableProvider();
  // Loading until the ledger, the accounts and the groups are loaded; their error when one failed.
  Provider<BalanceSummary>* balanceSummaryProvider();

  // Whether a pending restore was put in place at this start.
  bool restoredOnLaunch() const { return restoredOnLaunch_; }

  // ---- settings --------------------------------------------------------------------------------
  // The value of one setting, watched (nothing while the key is missing). One provider per key.
  Provider<SettingValue>* settingProvider(const std::string& key);
  void setSetting(const std::string& key, const std::string& value);

  // ---- privacy mode ----------------------------------------------------------------------------
  // "privacy_mode" == "on"; each value it takes is also stored in the process-wide privacyModeOn.
  Provider<bool>* privacyModeProvider();
  Provider<bool>* privacyHideNamesProvider();
  void setPrivacyMode(bool on);
  void setPrivacyHideNames(bool hide);
  // Masked account names while privacy mode and hiding names are both on; nothing otherwise.
  Provider<AccountNames>* accountDisplayNamesProvider();

  // ---- shell services --------------------------------------------------------------------------
  // Starts what lives as long as the shell is shown (watch-list export, asset-history capture).
  void keepShellServicesAlive(QObject* shell);
  // The start-up jobs that are not awaited and add no message (quiet exchange-rate refresh, ...).
  void startBackgroundStartupJobs();

 private:
  struct Impl;
  AppState(std::unique_ptr<Impl> impl, bool restoredOnLaunch);
  std::unique_ptr<Impl> impl_;
  bool restoredOnLaunch_;
};

}  // namespace vellumar
