#pragma once
// The window's one watch-list exporter: passes never overlap and it counts what it did, so the
// window keeps a single one for its whole run (the start-up export and, later, the export after
// changes of the accounts and positions).
//
//   watchlistExporter(state).exportIfEnabled();
#include <memory>

#include "features/account/data/account_repository.h"
#include "core/db/settings_repository.h"
#include "features/settings/data/watchlist_exporter.h"
#include "features/trade/data/trade_repository.h"
#include "shared/state/provider_registry.h"

namespace vellumar {

// The exporter with the repositories it reads through, over the window's database.
struct WindowWatchlist {
  explicit WindowWatchlist(AppDatabase& db, WatchlistExporterHooks hooks = {})
      : settings(db), accounts(db), trades(db), exporter(settings, accounts, trades, std::move(hooks)) {}
  SettingsRepository settings;
  AccountRepository accounts;
  TradeRepository trades;
  WatchlistExporter exporter;
};

// Tests replace the value with an exporter of their own hooks (support on, a temporary folder).
extern const ProviderKey<std::shared_ptr<WindowWatchlist>> watchlistExporterProvider;

WatchlistExporter& watchlistExporter(AppState& state);

}  // namespace vellumar
