#include "shared/state/provider_watch.h"

#include <algorithm>

#include "shared/state/provider_registry.h"

namespace vellumar {

namespace {

class ProviderWatch : public QObject {
 public:
  ProviderWatch(QObject* owner, const std::vector<ProviderBase*>& providers, std::function<void()> fn)
      : QObject(owner), fn_(std::move(fn)) {
    std::vector<ProviderRegistry*> registries;
    for (ProviderBase* p : providers) {
      if (!p) continue;
      connect(p, &ProviderBase::changed, this, [this, p] {
        ProviderRegistry* r = p->registry();
        if (r && r->busy()) {
          pending_ = true;
        } else {
          run();
        }
      });
      if (ProviderRegistry* r = p->registry(); r && std::find(registries.begin(), registries.end(), r) == registries.end())
        registries.push_back(r);
    }
    for (ProviderRegistry* r : registries) {
      connect(r, &ProviderRegistry::settled, this, [this] {
        if (!pending_) return;
        pending_ = false;
        run();
      });
    }
  }

 private:
  void run() {
    // The callback may rebuild the screen that owns this watch; keep a copy while it runs.
    auto fn = fn_;
    if (fn) fn();
  }
  std::function<void()> fn_;
  bool pending_ = false;
};

}  // namespace

void onProvidersChanged(QObject* owner, const std::vector<ProviderBase*>& providers, std::function<void()> fn) {
  new ProviderWatch(owner, providers, std::move(fn));
}

void onProvidersChanged(QObject* owner, std::initializer_list<ProviderBase*> providers, std::function<void()> fn) {
  onProvidersChanged(owner, std::vector<ProviderBase*>(providers), std::move(fn));
}

}  // namespace vellumar
