#include "shared/state/provider_registry.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include <QPointer>

#include "core/db/sqlite.h"
#include "core/db/app_database.h"
#include "shared/state/app_state.h"
#include "shared/state/background_work.h"
#include "shared/state/scoped_flag.h"

namespace vellumar {

namespace {

// Tells the watchers of a signal. The screens' own watches catch their failures themselves
// (provider_watch.cpp, AsyncView); anything else connected straight to the signal that throws is
// written to standard error here, so it neither ends the program nor becomes the provider's error.
template <class F>
void emitGuarded(const QString& source, F&& emitIt) {
  try {
    emitIt();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumar: a watcher of %s failed: %s\n", qPrintable(source), e.what());
  } catch (...) {
    std::fprintf(stderr, "vellumar: a watcher of %s failed: unknown error\n", qPrintable(source));
  }
}

}  // namespace

// ---- ProviderBase ------------------------------------------------------------------------------

ProviderBase::~ProviderBase() {
  if (registry_ && registry_->tearingDown_) return;
  for (ProviderBase* d : dependencies_) std::erase(d->dependents_, this);
  for (ProviderBase* d : dependents_) std::erase(d->dependencies_, this);
}

void ProviderBase::dependsOn(ProviderBase* other) {
  if (!other || other == this) return;
  other->dependents_.push_back(this);
  dependencies_.push_back(other);
}

void ProviderBase::announce() {
  ++changeCount_;
  for (ProviderBase* d : dependents_) d->dirty_ = true;
  if (registry_) {
    registry_->announce(this);
  } else {
    emitGuarded(objectName(), [this] { emit changed(); });
  }
}

void ProviderBase::enterError(const QString& error) {
  if (state_ == State::Error && error_ == error) return;
  state_ = State::Error;
  error_ = error;
  announce();
}

void ProviderBase::enterLoading() {
  if (state_ == State::Loading) return;
  state_ = State::Loading;
  error_.clear();
  announce();
}

void ProviderBase::setPending(bool pending) {
  // No read is wanted any more (its computation failed or waits for an input): none waits.
  if (!pending) waitingRead_ = {};
  if (pending_ == pending) return;
  pending_ = pending;
  if (registry_) registry_->pendingChanged(pending);
}

void ProviderBase::startRead(std::function<void(AppDatabase&)> work, std::function<void()> done, bool atOnce) {
  if (!registry_ || registry_->tearingDown_) return;
  setPending(true);
  if (readOut_ && !atOnce) {
    // Each read started while another was out used to queue behind it on the read lane: a burst
    // of an agent's writes left minutes of stale reads, the fresh one last. Now the burst costs
    // the read that is out and the newest one.
    waitingRead_ = [this, work = std::move(work), done = std::move(done)]() mutable {
      launchRead(std::move(work), std::move(done), false);
    };
    return;
  }
  launchRead(std::move(work), std::move(done), atOnce);
}

void ProviderBase::launchRead(std::function<void(AppDatabase&)> work, std::function<void()> done, bool atOnce) {
  readOut_ = true;
  registry_->runRead(
      this, std::move(work),
      [this, done = std::move(done)] {
        readOut_ = false;
        // The waiting read goes out before this one's outcome is taken in, so a read that outcome
        // starts waits behind it in turn.
        if (auto next = std::exchange(waitingRead_, {})) next();
        done();
      },
      atOnce);
}

void reportProviderFailure(const QString& provider, const char* what) {
  std::fprintf(stderr, "vellumar: %s failed: %s\n", qPrintable(provider), what);
}


// ---- ProviderRegistry --------------------------------------------------------------------------

namespace {
std::atomic<bool> defaultReadsOnWorkers{true};
}  // namespace

void ProviderRegistry::setDefaultReadsOnWorkers(bool on) { defaultReadsOnWorkers = on; }

ProviderRegistry::ProviderRegistry(AppState& state) : state_(state), readsOnWorkers_(defaultReadsOnWorkers) {}

ProviderRegistry::~ProviderRegistry() {
  tearingDown_ = true;
  for (auto& p : order_) {
    p->dependents_.clear();
    p->dependencies_.clear();
  }
  // Dependents were made after what they depend on: they go first.
  while (!order_.empty()) order_.pop_back();
}

std::vector<ProviderBase*> ProviderRegistry::providers() const {
  std::vector<ProviderBase*> out;
  out.reserve(order_.size());
  for (const auto& p : order_) out.push_back(p.get());
  return out;
}

ProviderBase* ProviderRegistry::find(const std::string& name) const {
  const auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

void ProviderRegistry::begin(const std::string& name) {
  if (tearingDown_) throw std::logic_error("provider " + name + " asked for while the window's state is going");
  if (!creating_.insert(name).second) throw std::logic_error("provider " + name + " depends on itself");
}

ProviderBase* ProviderRegistry::finish(const std::string& name, std::unique_ptr<ProviderBase> p) {
  creating_.erase(name);
  if (!p) throw std::logic_error("provider " + name + " was not made");
  ProviderBase* raw = p.get();
  raw->registry_ = this;
  raw->setObjectName(QString::fromStdString(name));
  order_.push_back(std::move(p));
  byName_.emplace(name, raw);
  raw->recompute();
  return raw;
}

void ProviderRegistry::announce(ProviderBase* p) {
  if (busy_ || tearingDown_) {
    emitGuarded(p->objectName(), [p] { emit p->changed(); });
    return;
  }
  // A change outside a flush (a state provider was set): watchers hear of it while the registry
  // is busy, so screens wait until the dependents below hold their new values too.
  {
    ScopedFlag busy(busy_);
    emitGuarded(p->objectName(), [p] { emit p->changed(); });
  }
  settle();
}

void ProviderRegistry::runRead(ProviderBase* p, std::function<void(AppDatabase&)> work, std::function<void()> done,
                               bool atOnce) {
  if (!readsOnWorkers_ || atOnce) {
    work(state_.database());
    done();
    return;
  }
  QPointer<ProviderBase> alive(p);
  state_.background().read(std::move(work), [this, alive, done = std::move(done)] {
    if (!alive || tearingDown_) return;
    // The value arrives outside a flush: its watchers and dependents follow as for a set().
    done();
  });
}

void ProviderRegistry::pendingChanged(bool pending) {
  unsettled_ += pending ? 1 : -1;
  if (unsettled_ == 0 && !tearingDown_) emitGuarded(QStringLiteral("the provider registry"), [this] { emit readsSettled(); });
}

void ProviderRegistry::flush(const db::ChangeSet& changes) { runDirty(&changes); }

void ProviderRegistry::settle() { runDirty(nullptr); }

void ProviderRegistry::runDirty(const db::ChangeSet* changes) {
  if (busy_ || tearingDown_) return;
  {
    ScopedFlag busy(busy_);
    computeDirty(changes);
  }
  emitGuarded(QStringLiteral("the provider registry"), [this] { emit settled(); });
}

void ProviderRegistry::computeDirty(const db::ChangeSet* changes) {
  if (changes) {
    for (const auto& p : order_)
      if (!p->tables_.empty() && changes->touchesAny(p->tables_)) p->dirty_ = true;
  }
  // Creation order is dependency order, so one pass usually does; a provider set by a watcher
  // during the pass may mark earlier ones, which the next pass takes up.
  for (int pass = 0; pass < 16; ++pass) {
    bool any = false;
    for (std::size_t i = 0; i < order_.size(); ++i) {
      ProviderBase* p = order_[i].get();
      if (!p->dirty_) continue;
      p->dirty_ = false;
      any = true;
      p->recompute();
    }
    if (!any) break;
  }
}

}  // namespace vellumar
