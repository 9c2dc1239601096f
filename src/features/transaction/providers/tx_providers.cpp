#include "features/transaction/providers/tx_providers.h"

#include "app/app_state.h"
#include "core/utils/clock.h"
#include "features/transaction/data/transaction_repository.h"

namespace vellumar {

// The list's query for the ledger and filter of the moment; replaced when either changes.
struct TxProviders::Watch {
  std::unique_ptr<TxListWatcher> watcher;
  db::Subscription sub;
};

TxProviders& TxProviders::of(AppState& state) {
  auto* existing = state.findChild<TxProviders*>(QString(), Qt::FindDirectChildrenOnly);
  if (existing) return *existing;
  auto* made = new TxProviders(state);
  made->setParent(&state);
  return *made;
}

TxProviders::TxProviders(AppState& state) : state_(state), watch_(std::make_unique<Watch>()) {
  filter_.setObjectName(QStringLiteral("txFilterProvider"));
  list_.setObjectName(QStringLiteral("txListProvider"));
  totals_.setObjectName(QStringLiteral("txTotalsProvider"));
  filter_.set(TxFilter::monthOf(clock::now()));
  totals_.set(std::nullopt);

  auto* ledger = state.currentLedgerProvider();
  connect(ledger, &ProviderBase::changed, this, [this, ledger] {
    // Only another ledger re-scopes the list; renaming the current one does not.
    const std::optional<int64_t> id =
        ledger->state() == ProviderBase::State::Data ? std::optional(ledger->value()->id) : std::nullopt;
    if (id != ledgerId_) {
      ledgerId_ = id;
      rescope();
    }
    recomputeTotals();
  });
  connect(state.fxTableProvider(), &ProviderBase::changed, this, [this] { recomputeTotals(); });
  // The application state drops its watchers before its database; ours go with them.
  connect(ledger, &QObject::destroyed, this, [this] {
    watch_->sub.reset();
    watch_->watcher.reset();
  });
  if (ledger->state() == ProviderBase::State::Data) ledgerId_ = ledger->value()->id;
  rescope();
}

TxProviders::~TxProviders() = default;

void TxProviders::setFilter(const TxFilter& filter) {
  if (filter == *filter_.value()) return;
  filter_.set(filter);
  rescope();
}

void TxProviders::rescope() {
  watch_->sub.reset();
  watch_->watcher.reset();
  if (!ledgerId_) {
    // No current ledger: the list stays loading.
    list_.setLoading();
    recomputeTotals();
    return;
  }
  watch_->watcher = TransactionRepository(state_.database()).watch(*ledgerId_, filter());
  watch_->sub = watch_->watcher->listen([this](const TxListWatcher::Result&) { onList(); });
}

void TxProviders::onList() {
  const auto& r = watch_->watcher->current();
  if (r.error) list_.fail(QString::fromStdString(r.errorMessage()));
  else if (r.value) list_.set(*r.value);
  else list_.setLoading();
  recomputeTotals();
}

TxAmountConverter TxProviders::toBaseCurrency() const {
  auto* ledger = state_.currentLedgerProvider();
  if (ledger->state() != ProviderBase::State::Data) return nullptr;
  FxTablePtr table = state_.fxTableProvider()->valueOr(nullptr);
  if (!table) table = std::make_shared<FxTable>();
  return [table, base = ledger->value()->baseCurrency](int64_t minor, const std::string& currency) {
    return table->convert(minor, currency, base);
  };
}

void TxProviders::recomputeTotals() {
  if (list_.state() != ProviderBase::State::Data ||
      state_.currentLedgerProvider()->state() != ProviderBase::State::Data) {
    totals_.set(std::nullopt);
    return;
  }
  totals_.set(TxTotals::of(*list_.value(), toBaseCurrency()));
}

}  // namespace vellumar
