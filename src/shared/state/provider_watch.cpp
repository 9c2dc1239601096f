#include "shared/state/provider_watch.h"

#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <exception>

#include "shared/state/provider_registry.h"
#include "shared/widgets/feedback.h"
#include "shared/state/screen_error.h"

namespace vellumar {

namespace {

class ProviderWatch : public QObject {
 public:
  ProviderWatch(QObject* owner, const std::vector<ProviderBase*>& providers, std::function<void()> fn,
                ShowFailure showFailure)
      : QObject(owner), owner_(owner), fn_(std::move(fn)), showFailure_(std::move(showFailure)) {
    std::vector<ProviderRegistry*> registries;
    for (ProviderBase* p : providers) {
      if (!p) continue;
      seen_.push_back({p, p->changeCount()});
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
        if (!pending_ && !anyChanged()) return;
        pending_ = false;
        run();
      });
    }
  }

 private:
  // A provider told its watchers of a change since the watch last ran (also when this watch did
  // not hear of it: another receiver of the signal failed before it).
  bool anyChanged() const {
    for (const Seen& s : seen_)
      if (s.provider && s.provider->changeCount() != s.changes) return true;
    return false;
  }
  void run() {
    for (Seen& s : seen_)
      if (s.provider) s.changes = s.provider->changeCount();
    // The callback may rebuild the screen that owns this watch; keep a copy while it runs.
    auto fn = fn_;
    if (!fn) return;
    try {
      fn();
    } catch (const std::exception& e) {
      failed(screenErrorText(e));
    } catch (...) {
      failed(QStringLiteral("未知错误"));
    }
  }
  // The screen's own failure: shown where the screen is; the watch goes on.
  void failed(const QString& error) {
    if (!showFailure_) {
      reportScreenFailure(owner_, error);
      return;
    }
    logScreenFailure(owner_, error);
    try {
      showFailure_(error);
    } catch (...) {
      logScreenFailure(owner_, QStringLiteral("showing the error failed too"));
    }
  }
  struct Seen {
    QPointer<ProviderBase> provider;
    uint64_t changes = 0;
  };
  std::vector<Seen> seen_;
  QObject* owner_;
  std::function<void()> fn_;
  ShowFailure showFailure_;
  bool pending_ = false;
};

}  // namespace

void onProvidersChanged(QObject* owner, const std::vector<ProviderBase*>& providers, std::function<void()> fn,
                        ShowFailure showFailure) {
  new ProviderWatch(owner, providers, std::move(fn), std::move(showFailure));
}

void onProvidersChanged(QObject* owner, std::initializer_list<ProviderBase*> providers, std::function<void()> fn,
                        ShowFailure showFailure) {
  onProvidersChanged(owner, std::vector<ProviderBase*>(providers), std::move(fn), std::move(showFailure));
}

}  // namespace vellumar
