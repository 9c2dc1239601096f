#pragma once
// A provider computed from other providers: it reads no table of its own and computes again
// whenever one of its inputs changes. Beside ledgerScoped (a list of the current ledger), this is
// the other shape nearly every provider has.
//
//   const ProviderKey<PnlOverview> pnlOverviewProvider{"pnlOverviewProvider", [](AppState& s) {
//     auto* records = s.get(investmentPnlsProvider);
//     return derived<PnlOverview>({records}, [records] { return pnlOverview(need(records)); });
//   }};
//
// `need(input)` in the computation makes the provider loading or failed while that input is; an
// input read with hasData()/valueOr() instead lets the provider compute without it.
#include <initializer_list>
#include <memory>
#include <utility>

#include "shared/state/provider.h"

namespace vellumar {

template <class T>
std::unique_ptr<Provider<T>> derived(std::initializer_list<ProviderBase*> inputs, typename Provider<T>::Compute compute) {
  auto p = std::make_unique<Provider<T>>();
  for (ProviderBase* input : inputs) p->dependsOn(input);
  p->computes(std::move(compute));
  return p;
}

}  // namespace vellumar
