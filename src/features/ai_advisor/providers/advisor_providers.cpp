#include "features/ai_advisor/providers/advisor_providers.h"

#include <QApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <map>
#include <set>

#include "core/db/app_database.h"
#include "features/ledger/providers/ledger_providers.h"
#include "platform/qt/secure_key_store.h"
#include "shared/state/background_work.h"
#include "shared/state/provider_watch.h"
#include "shared/widgets/feedback.h"

namespace vellumar {

namespace {

template <class T>
std::unique_ptr<Provider<T>> stateProvider(T initial) {
  auto p = std::make_unique<Provider<T>>();
  p->set(std::move(initial));
  return p;
}

int64_t sessionIdOf(const std::string& arg) { return std::stoll(arg); }

// Reads the key status on a worker; only the answer to the latest request is kept.
class KeyStatusLoader : public QObject {
 public:
  KeyStatusLoader(AppState& state, Provider<std::set<int64_t>>* target) : QObject(target), state_(state), target_(target) {}

  void refresh() {
    auto* list = state_.get(aiProvidersProvider);
    const std::vector<AiProviderConfig> providers = list->valueOr({});
    const uint64_t generation = ++generation_;
    std::shared_ptr<AdvisorServices> services = *state_.get(adviceServiceProvider)->value();
    QPointer<KeyStatusLoader> self(this);
    state_.background().run<std::set<int64_t>>(
        [services, providers](JobContext&) { return services->keyStatus(providers); }, {.quiet = true},
        [self, generation](std::optional<std::set<int64_t>> ids) {
          if (!self || generation != self->generation_) return;
          if (ids) {
            self->target_->set(std::move(*ids));
          } else if (!self->target_->hasData()) {
            self->target_->set({});  // the key store cannot be reached: no provider counts as keyed
          }
        });
  }

 private:
  AppState& state_;
  Provider<std::set<int64_t>>* target_;
  uint64_t generation_ = 0;
};

// Sets the live provider from LiveReplies, once per turn of the event loop at most.
class LiveRepliesFollower : public QObject {
 public:
  LiveRepliesFollower(LiveReplies& live, Provider<LiveRepliesView>* target) : QObject(target), live_(live), target_(target) {
    // Called on the reply threads: only post, never touch the provider there.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { update(); });
    subscription_ = live_.listen([this] {
      if (posted_.exchange(true)) return;
      QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
    });
  }
  ~LiveRepliesFollower() override { subscription_.reset(); }

  // A reply's new text is shown at most every kTextInterval: thousands of fragments a minute would
  // otherwise lay the view out thousands of times. A reply that starts, ends or waits for the
  // archive is shown at once.
  static constexpr std::chrono::milliseconds kTextInterval{100};

  void update() {
    posted_ = false;
    LiveRepliesView next{live_.texts(), live_.runningIds(), live_.endingIds(), live_.unsavedIds()};
    const auto now = std::chrono::steady_clock::now();
    const auto& shown = target_->value();
    const bool onlyText = shown && shown->running == next.running && shown->ending == next.ending &&
                          shown->unsaved == next.unsaved && textKeys(*shown) == textKeys(next);
    if (onlyText && now - lastShown_ < kTextInterval) {
      if (!timer_.isActive())
        timer_.start(int(std::chrono::duration_cast<std::chrono::milliseconds>(kTextInterval - (now - lastShown_)).count()));
      return;
    }
    timer_.stop();
    lastShown_ = now;
    target_->set(std::move(next));
  }

 private:
  static std::set<int64_t> textKeys(const LiveRepliesView& v) {
    std::set<int64_t> keys;
    if (v.texts)
      for (const auto& [id, text] : *v.texts) keys.insert(id);
    return keys;
  }
  LiveReplies& live_;
  Provider<LiveRepliesView>* target_;
  QTimer timer_{this};
  std::chrono::steady_clock::time_point lastShown_{};
  std::atomic<bool> posted_{false};
  db::Subscription subscription_;
};

}  // namespace

// ---- navigation --------------------------------------------------------------------------------

const ProviderKey<int> advisorTabProvider{"advisorTabProvider", [](AppState&) { return stateProvider<int>(0); }};

const ProviderKey<std::optional<int64_t>> selectedSessionProvider{
    "selectedSessionProvider", [](AppState&) { return stateProvider<std::optional<int64_t>>(std::nullopt); }};

const ProviderKey<std::optional<int64_t>> actionSessionFilterProvider{
    "actionSessionFilterProvider", [](AppState&) { return stateProvider<std::optional<int64_t>>(std::nullopt); }};

void openAdviceSession(AppState& state, int64_t sessionId) {
  state.get(selectedSessionProvider)->set(sessionId);
  state.get(advisorTabProvider)->set(kArchiveTabIndex);
}

void openSessionActions(AppState& state, int64_t sessionId) {
  state.get(actionSessionFilterProvider)->set(sessionId);
  state.get(advisorTabProvider)->set(kActionListTabIndex);
}

// ---- the service -------------------------------------------------------------------------------

const ProviderKey<std::shared_ptr<KeyStore>> keyStoreProvider{"keyStoreProvider", [](AppState&) {
  return stateProvider<std::shared_ptr<KeyStore>>(std::make_shared<platform::SecureKeyStore>());
}};

AdvisorServices::AdvisorServices(const std::string& ledgerPath, std::shared_ptr<KeyStore> keyStore,
                                 BackgroundWork& background, AdviceServiceOptions options)
    : keys(std::move(keyStore)), context(std::make_unique<QObject>()) {
  QObject* ctx = context.get();
  // Tasks come from the workers: they are posted to the window's thread, and a delayed one waits
  // there.
  OwnerThread owner = [ctx](std::chrono::milliseconds delay, std::function<void()> task) {
    QMetaObject::invokeMethod(
        ctx,
        [ctx, delay, task = std::move(task)] {
          if (delay.count() <= 0) {
            task();
          } else {
            QTimer::singleShot(delay, ctx, task);
          }
        },
        Qt::QueuedConnection);
  };
  // Replies and the archive writes that may wait for another process's lock run on the lane for
  // long jobs; what they write reaches the window's providers when each ends. The service reports
  // failures itself (to the screen that asked), so the job hands them over instead of throwing.
  QPointer<BackgroundWork> work(&background);
  AdviceRunner runner = [work](AdviceJob job, net::CancelToken cancel, std::function<void(std::exception_ptr)> done) {
    if (!work) return;
    auto failure = std::make_shared<std::exception_ptr>();
    work->run(
        [job = std::move(job), failure](JobContext& ctx) {
          try {
            job(ctx.db(), ctx.cancel());
          } catch (...) {
            *failure = std::current_exception();
          }
        },
        JobOptions{.quiet = true, .cancel = std::move(cancel), .lane = JobLane::Long},
        [failure, done = std::move(done)](bool) {
          if (done) done(*failure);
        });
  };
  if (!options.onSaveFailed) options.onSaveFailed = [](int64_t, std::exception_ptr failure) {
    // The reply stays on screen with 重试保存; the toast says why it is not archived yet.
    if (QWidget* w = QApplication::activeWindow()) runWithToast(w, [&] { std::rethrow_exception(failure); });
  };
  service = std::make_unique<AdviceService>(ledgerPath, *keys, live, std::move(owner), std::move(runner),
                                            std::move(options));
}

std::set<int64_t> AdvisorServices::keyStatus(const std::vector<AiProviderConfig>& providers) const {
  return ProviderRepository::keyStatus(*keys, providers);
}

AdvisorServices::~AdvisorServices() {
  // The window's background work has joined the replies' jobs by now (it goes before the
  // providers); the service only forgets them.
  service.reset();
  context.reset();
}

const ProviderKey<std::shared_ptr<AdvisorServices>> adviceServiceProvider{"adviceServiceProvider", [](AppState& s) {
  std::shared_ptr<KeyStore> keys = *s.get(keyStoreProvider)->value();
  return stateProvider<std::shared_ptr<AdvisorServices>>(
      std::make_shared<AdvisorServices>(s.databasePath(), keys, s.background()));
}};

AdvisorServices& advisorServices(AppState& state) { return **state.get(adviceServiceProvider)->value(); }

const LiveText* LiveRepliesView::textOf(int64_t sessionId) const {
  const auto it = texts->find(sessionId);
  return it == texts->end() ? nullptr : &it->second;
}

const ProviderKey<LiveRepliesView> liveRepliesProvider{"liveRepliesProvider", [](AppState& s) {
  AdvisorServices& services = advisorServices(s);
  auto p = stateProvider<LiveRepliesView>(LiveRepliesView{services.live.texts(), services.live.runningIds(),
                                                          services.live.endingIds(), services.live.unsavedIds()});
  new LiveRepliesFollower(services.live, p.get());
  return p;
}};

// ---- providers and keys ------------------------------------------------------------------------

const ProviderKey<std::vector<AiProviderConfig>> aiProvidersProvider{"aiProvidersProvider", [](AppState& s) {
  auto* services = s.get(adviceServiceProvider);
  auto p = std::make_unique<Provider<std::vector<AiProviderConfig>>>();
  p->reads({"ai_providers"});
  p->readsWith([services] {
    std::shared_ptr<KeyStore> keys = (*services->value())->keys;  // listing touches no key
    return [keys](AppDatabase& db) { return ProviderRepository(db, *keys).listAll(); };
  });
  return p;
}};

const ProviderKey<std::set<int64_t>> providerKeyStatusProvider{"providerKeyStatusProvider", [](AppState& s) {
  auto* list = s.get(aiProvidersProvider);
  auto p = std::make_unique<Provider<std::set<int64_t>>>();
  auto* loader = new KeyStatusLoader(s, p.get());
  onProvidersChanged(loader, {list}, [loader] { loader->refresh(); });
  loader->refresh();
  return p;
}};

void invalidateKeyStatus(AppState& state) {
  auto* p = state.get(providerKeyStatusProvider);
  if (auto* loader = p->findChild<KeyStatusLoader*>(QString(), Qt::FindDirectChildrenOnly)) loader->refresh();
}

// ---- the archive -------------------------------------------------------------------------------

const ProviderKey<std::vector<AdviceListItem>> adviceListProvider{"adviceListProvider", [](AppState& s) {
  return ledgerScoped<std::vector<AdviceListItem>>(s, {"advice_sessions", "snapshots"}, [](AppDatabase& db, int64_t ledger) {
    return AdviceRepository(db).list(ledger);
  });
}};

const ProviderKey<std::vector<AdviceAction>> ledgerActionsProvider{"ledgerActionsProvider", [](AppState& s) {
  return ledgerScoped<std::vector<AdviceAction>>(s, {"advice_actions", "advice_sessions"}, [](AppDatabase& db, int64_t ledger) {
    return AdviceRepository(db).ledgerActions(ledger);
  });
}};

const ProviderFamily<AdviceCounts> sessionActionCountsProvider{
    "sessionActionCountsProvider", [](AppState&, const std::string& arg) {
      auto p = std::make_unique<Provider<AdviceCounts>>();
      p->reads({"advice_actions"});
      p->readsWith([id = sessionIdOf(arg)] { return [id](AppDatabase& db) { return AdviceRepository(db).actionCounts(id); }; });
      return p;
    }};

namespace {

// The messages read, each unchanged one being the object read before (compared on the worker).
StoredMessages shareUnchanged(std::vector<AdviceMessage> read, const StoredMessages& before) {
  std::map<int64_t, const std::shared_ptr<const AdviceMessage>*> known;
  for (const auto& m : before) known.emplace(m->id, &m);
  StoredMessages out;
  out.reserve(read.size());
  for (AdviceMessage& m : read) {
    const auto it = known.find(m.id);
    if (it != known.end() && **it->second == m)
      out.push_back(*it->second);
    else
      out.push_back(std::make_shared<const AdviceMessage>(std::move(m)));
  }
  return out;
}

}  // namespace

const ProviderFamily<StoredMessages> adviceMessagesProvider{
    "adviceMessagesProvider", [](AppState&, const std::string& arg) {
      auto p = std::make_unique<Provider<StoredMessages>>();
      p->reads({"advice_messages"});
      p->readsWith([self = p.get(), id = sessionIdOf(arg)] {
        return [id, before = self->valueOr({})](AppDatabase& db) {
          return shareUnchanged(AdviceRepository(db).messages(id), before);
        };
      });
      return p;
    }};

}  // namespace vellumar
