#include "features/asset_history/providers/asset_history_auto_capture.h"

#include <memory>

#include "features/account/providers/account_providers.h"
#include "core/db/app_database.h"
#include "features/asset_history/data/asset_history_repository.h"
#include "features/ledger/providers/ledger_providers.h"
#include "shared/state/settings_providers.h"
#include "shared/state/app_state.h"
#include "shared/state/background_work.h"

namespace vellumar {


AssetHistoryAutoCapture::AssetHistoryAutoCapture(AppState& state, QObject* parent, std::chrono::milliseconds delay,
                                                 std::unique_ptr<OneShotTimer> timer)
    : QObject(parent), state_(state), debounce_(delay, [this] { capture(); }, this, std::move(timer)) {
  touchOnValueChanges(state_.get(accountsProvider), this, debounce_);
  touchOnValueChanges(state_.get(fxTableProvider), this, debounce_);
}

AssetHistoryAutoCapture::~AssetHistoryAutoCapture() { debounce_.dispose(); }

void AssetHistoryAutoCapture::capture() {
  auto* current = state_.get(currentLedgerProvider);
  if (!current->hasData()) return;
  ++captures_;
  const int64_t ledger = current->value()->id;
  // On a worker: the INSERT into asset_daily costs the window nothing. Quiet: a failed re-capture
  // is retried by the next change or the next start.
  state_.background().run([ledger](JobContext& job) { AssetHistoryRepository(job.db()).captureToday(ledger); },
                          JobOptions{.quiet = true});
}

}  // namespace vellumar
