#include "features/asset_history/providers/asset_history_auto_capture.h"

#include <memory>

#include "app/app_state.h"

namespace vellumar {

namespace {

template <class T>
bool hasValue(const ProviderBase* p) {
  return static_cast<const Provider<T>*>(p)->value().has_value();
}

}  // namespace

AssetHistoryAutoCapture::AssetHistoryAutoCapture(AppState& state, QObject* parent, std::chrono::milliseconds delay)
    : QObject(parent), state_(state), debounce_(delay, [this] { capture(); }, this) {
  auto* accounts = state_.accountsProvider();
  auto* fx = state_.fxTableProvider();
  auto accountsHad = std::make_shared<bool>(hasValue<std::vector<Account>>(accounts));
  auto fxHad = std::make_shared<bool>(hasValue<FxTablePtr>(fx));
  connect(accounts, &ProviderBase::changed, this, [this, accounts, accountsHad] {
    const bool now = hasValue<std::vector<Account>>(accounts);
    if (*accountsHad && now) debounce_.touch();
    *accountsHad = now;
  });
  connect(fx, &ProviderBase::changed, this, [this, fx, fxHad] {
    const bool now = hasValue<FxTablePtr>(fx);
    if (*fxHad && now) debounce_.touch();
    *fxHad = now;
  });
}

AssetHistoryAutoCapture::~AssetHistoryAutoCapture() { debounce_.dispose(); }

void AssetHistoryAutoCapture::capture() {
  auto* current = state_.currentLedgerProvider();
  if (current->state() != ProviderBase::State::Data || !current->value()) return;
  ++captures_;
  try {
    state_.assetHistory().captureToday(current->value()->id);
  } catch (...) {
    // A failed re-capture is retried by the next change or the next start.
  }
}

}  // namespace vellumar
