/*
 * Builds the bookkeeping watchers over one set of repositories. currentLedger is declared first,
 * so it exists before the ledger-scoped watchers, each fed by a per-ledger query, dereference it.
 * The balance summary combines accounts and groups and follows the rates when a watcher is given.
 */
#include "features/ledger/data/bookkeeping_watchers.h"

namespace vellumar {

BookkeepingWatchers::BookkeepingWatchers(BookkeepingRepositories& repos, FxTableWatcher* fx)
    : currentLedger(repos.ledgers.watchCurrent()),
      ledgers(repos.ledgers.watchAll()),
      accounts(*currentLedger, [&repos](const Ledger& l) { return repos.accounts.watchAll(l.id); }),
      accountGroups(*currentLedger, [&repos](const Ledger& l) { return repos.accountGroups.watchAll(l.id); }),
      categoryTree(*currentLedger, [&repos](const Ledger& l) { return repos.categories.watchTree(l.id); }),
      budgets(*currentLedger, [&repos](const Ledger& l) { return repos.budgets.watch(l.id); }),
      balanceSummary(*currentLedger, accounts, accountGroups) {
  if (fx) balanceSummary.followFx(*fx);
}

}  // namespace vellumar
