#pragma once
// The window's providers of the trade journal of the current ledger (loading while there is none):
//   tradesProvider            - the trades, newest first (trade date, then id, descending);
//   openPositionsProvider     - positionsOf the same list, worked out again whenever it changes;
//   openAdviceActionsProvider - at most 20 open advice action items of the ledger, newest first;
//                               read again after writes to advice_actions or advice_sessions;
//   adviceActionByIdProvider  - one action item by id (done or not), or nothing.
//
//   state.get(adviceActionByIdProvider, std::to_string(id))->value()   // std::optional<AdviceAction>
#include <optional>
#include <vector>

#include "core/db/tables/advice.h"
#include "core/db/tables/investments.h"
#include "features/trade/domain/trade_position.h"
#include "shared/state/provider_registry.h"

namespace vellumar {

extern const ProviderKey<std::vector<TradeRecord>> tradesProvider;
extern const ProviderKey<std::vector<TradePosition>> openPositionsProvider;
extern const ProviderKey<std::vector<AdviceAction>> openAdviceActionsProvider;
extern const ProviderFamily<std::optional<AdviceAction>> adviceActionByIdProvider;

}  // namespace vellumar
