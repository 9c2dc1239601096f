#pragma once
// How a screen follows providers: `fn` runs whenever one of them changed, but at most once per
// flush of the change pipeline, after every provider holds its new value (the registry's
// settled()); a change outside any flush runs it at once. The watch ends with `owner`.
//
//   onProvidersChanged(this, {state.get(accountsProvider), state.get(fxTableProvider)},
//                      [this] { rebuildList(); });
#include <QObject>

#include <functional>
#include <initializer_list>
#include <vector>

namespace vellumar {

class ProviderBase;

void onProvidersChanged(QObject* owner, std::initializer_list<ProviderBase*> providers, std::function<void()> fn);
void onProvidersChanged(QObject* owner, const std::vector<ProviderBase*>& providers, std::function<void()> fn);

}  // namespace vellumar
