#include "features/settings/providers/watchlist_auto_export.h"

#include "features/account/providers/account_providers.h"
#include "features/settings/providers/watchlist_providers.h"
#include "features/trade/providers/trade_providers.h"
#include "shared/state/app_state.h"
#include "shared/state/background_work.h"

namespace vellumar {

WatchlistAutoExport::WatchlistAutoExport(AppState& state, QObject* parent, std::chrono::milliseconds delay,
                                         std::unique_ptr<OneShotTimer> timer)
    : QObject(parent), state_(state), debounce_(delay, [this] { request(); }, this, std::move(timer)) {
  touchOnValueChanges(state_.get(accountsProvider), this, debounce_);
  touchOnValueChanges(state_.get(openPositionsProvider), this, debounce_);
}

WatchlistAutoExport::~WatchlistAutoExport() { debounce_.dispose(); }

void WatchlistAutoExport::request() {
  ++requests_;
  // On a worker's connection: the window runs none of its statements. The exporter stores its own
  // failures and never throws.
  exportWatchlist(state_, WatchlistPass::ifEnabled);
}

}  // namespace vellumar
