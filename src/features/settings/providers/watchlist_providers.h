#pragma once
// The window's one watch-list exporter: passes never overlap and it counts what it did, so the
// window keeps a single one for its whole run (the start-up export, the export after changes of
// the accounts and positions, the reminders tab's). It holds no connection: every pass runs on the
// background service's short lane, on the worker's connection, and what it stores (the status
// settings) reaches the screens through the replayed change set.
//
//   exportWatchlist(state, WatchlistPass::ifEnabled);
//   exportWatchlist(state, WatchlistPass::now, this, [this] { showOutcome(); });
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "features/settings/data/watchlist_exporter.h"
#include "shared/state/provider_registry.h"

namespace vellumar {

class AppState;

struct WindowWatchlist {
  explicit WindowWatchlist(WatchlistExporterHooks hooks = {}) : exporter(std::move(hooks)) {}
  WatchlistExporter exporter;
};

// Tests replace the value with an exporter of their own hooks (support on, a temporary folder).
extern const ProviderKey<std::shared_ptr<WindowWatchlist>> watchlistExporterProvider;

// What the window knows of the exporter without a statement: whether the platform offers it, and
// the counters.
const WatchlistExporter& watchlistExporter(AppState& state);

enum class WatchlistPass { ifEnabled, now };
// Starts a pass on a worker; `done` follows on the window's thread once it has ended (and its
// stored status has been replayed), only while `context` lives when one is given. A pass never
// fails: it stores its own failure.
void exportWatchlist(AppState& state, WatchlistPass pass, QWidget* context = nullptr,
                     std::function<void()> done = {});

}  // namespace vellumar
