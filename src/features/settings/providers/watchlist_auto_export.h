#pragma once
// The watch-list export after changes: one pass (exportIfEnabled) 2 seconds after the current
// ledger's accounts or open positions stop changing. Loading them at start triggers nothing; a
// switch of the current ledger counts as a change. Lives as long as the shell that owns it;
// going cancels a pending pass.
//
//   new WatchlistAutoExport(state, shell);                          // the window
//   WatchlistAutoExport auto(state, nullptr, 2s, std::move(manual)); // tests: a ManualTimer
#include <QObject>

#include <chrono>
#include <memory>

#include "features/settings/providers/watchlist_debounce.h"

namespace vellumar {

class AppState;

inline constexpr std::chrono::milliseconds kWatchlistExportDelay{2000};

class WatchlistAutoExport : public QObject {
  Q_OBJECT

 public:
  explicit WatchlistAutoExport(AppState& state, QObject* parent = nullptr,
                               std::chrono::milliseconds delay = kWatchlistExportDelay,
                               std::unique_ptr<OneShotTimer> timer = nullptr);
  ~WatchlistAutoExport() override;

  // Passes requested so far (for tests and diagnostics).
  int requests() const { return requests_; }

 private:
  void request();

  AppState& state_;
  WatchlistDebounce debounce_;
  int requests_ = 0;
};

}  // namespace vellumar
