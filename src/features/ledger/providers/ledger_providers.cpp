#include "features/ledger/providers/ledger_providers.h"

#include "core/db/app_database.h"
#include "features/ledger/data/ledger_repository.h"
#include "shared/state/derived.h"

namespace vellumar {

const ProviderKey<Ledger> currentLedgerProvider{"currentLedgerProvider", [](AppState&) {
  auto p = std::make_unique<Provider<Ledger>>();
  p->reads({"ledgers", "app_settings"});
  // Read at once at the start, then, after a write, on a worker.
  p->readsWith([] { return [](AppDatabase& db) { return LedgerRepository(db).current(); }; }, true);
  return p;
}};

const ProviderKey<int64_t> currentLedgerIdProvider{"currentLedgerIdProvider", [](AppState& s) {
  auto* ledger = s.get(currentLedgerProvider);
  return derived<int64_t>({ledger}, [ledger]() -> int64_t {
    // A failed read (no ledger at all) leaves the lists loading, not failed.
    if (!ledger->hasData()) throw NotReady{};
    return ledger->value()->id;
  });
}};

const ProviderKey<std::vector<Ledger>> ledgersProvider{"ledgersProvider", [](AppState&) {
  auto p = std::make_unique<Provider<std::vector<Ledger>>>();
  p->reads({"ledgers"});
  p->readsWith([] { return [](AppDatabase& db) { return LedgerRepository(db).listAll(); }; });
  return p;
}};

}  // namespace vellumar
