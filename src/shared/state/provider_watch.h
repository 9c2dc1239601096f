#pragma once
// How a screen follows providers: `fn` runs whenever one of them changed, but at most once per
// flush of the change pipeline, after every provider holds its new value (the registry's
// settled()); a change outside any flush runs it at once. The watch ends with `owner`.
//
//   onProvidersChanged(this, {state.get(accountsProvider), state.get(fxTableProvider)},
//                      [this] { rebuildList(); });
//   onProvidersChanged(this, {state.get(balanceSummaryProvider)}, [this] { rebuildSummary(); },
//                      [this](const QString& error) { summary_->showError(error); });
//
// Whatever `fn` throws is the screen's failure, never the providers' and never the window's end:
// one line naming the screen goes to standard error, the error is shown in place (by
// `showFailure` when given, else as reportScreenFailure shows it: in the screen's AsyncView or as
// a toast), and the next change runs `fn` again.
#include <QObject>
#include <QString>

#include <functional>
#include <initializer_list>
#include <vector>

namespace vellumar {

class ProviderBase;

using ShowFailure = std::function<void(const QString& error)>;

void onProvidersChanged(QObject* owner, std::initializer_list<ProviderBase*> providers, std::function<void()> fn,
                        ShowFailure showFailure = {});
void onProvidersChanged(QObject* owner, const std::vector<ProviderBase*>& providers, std::function<void()> fn,
                        ShowFailure showFailure = {});

}  // namespace vellumar
