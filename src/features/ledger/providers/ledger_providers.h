#pragma once
// The current ledger, the list of ledgers, and the one helper every list of the current ledger is
// built with (accounts, groups, categories, budgets, rules, transactions, ...).
//
//   state.get(currentLedgerProvider)   // setting current_ledger_id, else the default, else the lowest id
//   // a list of the current ledger:
//   return ledgerScoped<std::vector<Budget>>(s, {"budgets"}, [](AppDatabase& db, int64_t ledger) {
//     return BudgetRepository(db).list(ledger);
//   });
// A value computed from other providers alone is a derived<T> (shared/state/derived.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/tables/ledgers.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_registry.h"

namespace vellumar {

// Read again after every write to ledgers or app_settings; fails while the file holds no ledger.
extern const ProviderKey<Ledger> currentLedgerProvider;
// The current ledger's id alone: it changes only when another ledger becomes current, so the
// lists of the ledger are not read again when it is renamed or an unrelated setting is written.
// Loading while there is no current ledger.
extern const ProviderKey<int64_t> currentLedgerIdProvider;
// Every ledger by id ascending.
extern const ProviderKey<std::vector<Ledger>> ledgersProvider;

// A list of the current ledger with inputs of the window's thread: `gather` runs there with the
// ledger's id (need() the filter, the range, ...) and gives the read for the worker, holding
// copies of them. Loading while there is no current ledger; read again when the current ledger's
// id changes, a flush touches one of `tables` or one of `dependsOn` changes.
//   return ledgerScopedWith<std::vector<TxRecord>>(s, {"transactions"}, [filter](int64_t ledger) {
//     return [ledger, f = need(filter)](AppDatabase& db) { return TransactionRepository(db).list(ledger, f); };
//   }, {filter});
template <class T>
std::unique_ptr<Provider<T>> ledgerScopedWith(AppState& s, std::vector<std::string> tables,
                                              std::function<typename Provider<T>::Read(int64_t ledgerId)> gather,
                                              std::vector<ProviderBase*> dependsOn = {}) {
  auto* ledgerId = s.get(currentLedgerIdProvider);
  auto p = std::make_unique<Provider<T>>();
  p->reads(std::move(tables));
  p->dependsOn(ledgerId);
  for (ProviderBase* d : dependsOn) p->dependsOn(d);
  p->readsWith([ledgerId, gather = std::move(gather)] { return gather(need(ledgerId)); });
  return p;
}

// A list of the current ledger read with its id alone. The read runs on a worker's connection
// (provider.h): it gets that connection and the ledger's id, never the window's state.
template <class T>
std::unique_ptr<Provider<T>> ledgerScoped(AppState& s, std::vector<std::string> tables,
                                          std::function<T(AppDatabase&, int64_t ledgerId)> read,
                                          std::vector<ProviderBase*> dependsOn = {}) {
  return ledgerScopedWith<T>(
      s, std::move(tables),
      [read = std::move(read)](int64_t id) -> typename Provider<T>::Read {
        return [id, read](AppDatabase& db) { return read(db, id); };
      },
      std::move(dependsOn));
}

}  // namespace vellumar
