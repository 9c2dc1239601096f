#include "features/settings/providers/watchlist_providers.h"

#include "shared/state/app_state.h"

namespace vellumar {

const ProviderKey<std::shared_ptr<WindowWatchlist>> watchlistExporterProvider{
    "watchlistExporterProvider", [](AppState& s) {
      auto p = std::make_unique<Provider<std::shared_ptr<WindowWatchlist>>>();
      p->set(std::make_shared<WindowWatchlist>(s.database()));
      return p;
    }};

WatchlistExporter& watchlistExporter(AppState& state) { return (*state.get(watchlistExporterProvider)->value())->exporter; }

}  // namespace vellumar
