#pragma once
// The window's state of the diary page, held for the whole run:
//   memoFilterProvider - the page's MemoFilter (the default at first); leaving the page, switching
//                        ledgers or closing the editor keeps it; change it with setMemoFilter;
//   memosProvider      - the current ledger's entries that match it, newest first; loading while
//                        there is no current ledger; read again after writes to investment_memos.
//
//   setMemoFilter(state, memoFilter(state).copy({.kind = InvestmentMemoKind::decision}));
#include <vector>

#include "core/db/tables/history.h"
#include "features/memo/domain/memo_filter.h"
#include "shared/state/provider_registry.h"

namespace vellumar {

extern const ProviderKey<MemoFilter> memoFilterProvider;
extern const ProviderKey<std::vector<InvestmentMemo>> memosProvider;

const MemoFilter& memoFilter(AppState& state);
void setMemoFilter(AppState& state, const MemoFilter& filter);

}  // namespace vellumar
