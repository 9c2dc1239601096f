/*
 * Defines the trade journal's providers. There are ledger-scoped reads of the trades and of open
 * advice action items, a position list derived from the trades, and a per-id lookup of one action
 * item. Each database-backed provider names the tables whose writes make it read again.
 */
#include "features/trade/providers/trade_providers.h"

#include "features/ledger/providers/ledger_providers.h"
#include "features/trade/data/trade_repository.h"
#include "shared/state/derived.h"

namespace vellumar {

const ProviderKey<std::vector<TradeRecord>> tradesProvider{"tradesProvider", [](AppState& s) {
  // Read again after writes to the trades table, for the current ledger only.
  return ledgerScoped<std::vector<TradeRecord>>(
      s, {"trades"}, [](AppDatabase& db, int64_t ledger) { return TradeRepository(db).list(ledger); });
}};

// From the list the journal already holds: one read of the trades serves both tables.
const ProviderKey<std::vector<TradePosition>> openPositionsProvider{"openPositionsProvider", [](AppState& s) {
  auto* trades = s.get(tradesProvider);
  // The only input is tradesProvider, so positions are recomputed exactly when that list changes,
  // without a query of their own.
  return derived<std::vector<TradePosition>>({trades}, [trades] { return positionsOf(need(trades)); });
}};

const ProviderKey<std::vector<AdviceAction>> openAdviceActionsProvider{"openAdviceActionsProvider", [](AppState& s) {
  return ledgerScoped<std::vector<AdviceAction>>(s, {"advice_actions", "advice_sessions"},
                                                 [](AppDatabase& db, int64_t ledger) {
                                                   return TradeRepository(db).listOpenAdviceActions(ledger);
                                                 });
}};

// A family keyed by the id as text. The key is parsed once with std::stoll, which throws on a key
// that is not a number.
const ProviderFamily<std::optional<AdviceAction>> adviceActionByIdProvider{
    "adviceActionByIdProvider", [](AppState&, const std::string& id) {
      auto p = std::make_unique<Provider<std::optional<AdviceAction>>>();
      // Not scoped to a ledger: it reads again after writes to advice_actions only, so a linked
      // item is found whatever ledger is current.
      p->reads({"advice_actions"});
      p->readsWith([id = std::stoll(id)] {
        return [id](AppDatabase& db) { return TradeRepository(db).findAdviceAction(id); };
      });
      return p;
    }};

}  // namespace vellumar
