#include "features/settings/providers/watchlist_providers.h"

#include "shared/state/app_state.h"
#include "shared/state/background_work.h"

namespace vellumar {

const ProviderKey<std::shared_ptr<WindowWatchlist>> watchlistExporterProvider{
    "watchlistExporterProvider", [](AppState&) {
      auto p = std::make_unique<Provider<std::shared_ptr<WindowWatchlist>>>();
      p->set(std::make_shared<WindowWatchlist>());
      return p;
    }};

const WatchlistExporter& watchlistExporter(AppState& state) {
  return (*state.get(watchlistExporterProvider)->value())->exporter;
}

void exportWatchlist(AppState& state, WatchlistPass pass, QWidget* context, std::function<void()> done) {
  // The exporter is shared with the job: the workers are joined before the providers go, but a
  // test may replace the provider's value meanwhile.
  std::shared_ptr<WindowWatchlist> watchlist = *state.get(watchlistExporterProvider)->value();
  state.background().run(
      [watchlist, pass](JobContext& job) {
        if (pass == WatchlistPass::now)
          watchlist->exporter.exportNowOn(job.db());
        else
          watchlist->exporter.exportIfEnabledOn(job.db());
      },
      JobOptions{.context = context, .quiet = true},
      [done = std::move(done)](bool) {
        if (done) done();
      });
}

}  // namespace vellumar
