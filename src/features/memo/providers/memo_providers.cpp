/*
 * Holds the diary filter as a provider seeded with a default MemoFilter, and derives the entry
 * list from it: memosProvider lists the current ledger's memos through MemoRepository with that
 * filter and names the filter as a dependency.
 */
#include "features/memo/providers/memo_providers.h"

#include "features/ledger/providers/ledger_providers.h"
#include "features/memo/data/memo_repository.h"

namespace vellumar {

const ProviderKey<MemoFilter> memoFilterProvider{"memoFilterProvider", [](AppState&) {
  auto p = std::make_unique<Provider<MemoFilter>>();
  p->set(MemoFilter{});
  return p;
}};

const ProviderKey<std::vector<InvestmentMemo>> memosProvider{"memosProvider", [](AppState& s) {
  auto* filter = s.get(memoFilterProvider);
  // The store trims the keyword and treats a blank one as none.
  return ledgerScopedWith<std::vector<InvestmentMemo>>(
      s, {"investment_memos"},
      [filter](int64_t ledger) {
        return [ledger, f = need(filter)](AppDatabase& db) { return MemoRepository(db).listMemos(ledger, f); };
      },
      {filter});
}};

// Dereferences without a check; the provider is set when it is created, so a value is there.
const MemoFilter& memoFilter(AppState& state) { return *state.get(memoFilterProvider)->value(); }

void setMemoFilter(AppState& state, const MemoFilter& filter) { state.get(memoFilterProvider)->set(filter); }

}  // namespace vellumar
