#pragma once
// Re-captures today's asset history of the current ledger a delay (3 seconds) after its accounts
// or the exchange-rate table stop changing. Lives as long as the shell that owns it.
//
// A change counts only when the provider had a value before and still has one after (a loading or
// error state keeps the last value), so the first values after start never trigger a capture, and
// a burst of changes gives one capture a delay after the last of them.
#include <chrono>
#include <memory>

#include <QObject>

#include "features/settings/providers/watchlist_debounce.h"

namespace vellumar {

class AppState;

inline constexpr std::chrono::milliseconds kAssetHistoryCaptureDelay{3000};

class AssetHistoryAutoCapture : public QObject {
  Q_OBJECT

 public:
  explicit AssetHistoryAutoCapture(AppState& state, QObject* parent = nullptr,
                                   std::chrono::milliseconds delay = kAssetHistoryCaptureDelay,
                                   std::unique_ptr<OneShotTimer> timer = nullptr);
  ~AssetHistoryAutoCapture() override;

  // Captures started so far (for tests and diagnostics).
  int captures() const { return captures_; }

 private:
  void capture();

  AppState& state_;
  WatchlistDebounce debounce_;
  int captures_ = 0;
};

}  // namespace vellumar
