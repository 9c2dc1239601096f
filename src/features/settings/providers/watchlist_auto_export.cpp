#include "features/settings/providers/watchlist_auto_export.h"

#include "features/account/providers/account_providers.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/settings/providers/watchlist_providers.h"
#include "features/trade/data/trade_repository.h"
#include "shared/state/app_state.h"

namespace vellumar {

const ProviderKey<std::vector<TradePosition>> watchlistPositionsProvider{
    "watchlistPositionsProvider", [](AppState& s) {
      return ledgerScoped<std::vector<TradePosition>>(s, {"trades"}, [](AppState& s, int64_t ledger) {
        return positionsOf(TradeRepository(s.database()).listAll(ledger));
      });
    }};

WatchlistAutoExport::WatchlistAutoExport(AppState& state, QObject* parent, std::chrono::milliseconds delay,
                                         std::unique_ptr<OneShotTimer> timer)
    : QObject(parent), state_(state), debounce_(delay, [this] { request(); }, this, std::move(timer)) {
  touchOnValueChanges(state_.get(accountsProvider), this, debounce_);
  touchOnValueChanges(state_.get(watchlistPositionsProvider), this, debounce_);
}

WatchlistAutoExport::~WatchlistAutoExport() { debounce_.dispose(); }

void WatchlistAutoExport::request() {
  ++requests_;
  // The exporter stores its own failures and never throws.
  watchlistExporter(state_).exportIfEnabled();
}

}  // namespace vellumar
