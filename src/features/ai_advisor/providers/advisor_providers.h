#pragma once
// The advisor's state in the window: where the advisor page stands (its tab, the session the
// archive shows, the session the action list is limited to), the long-lived advice service with
// its live replies, the configured model providers with the set of those that have a key, and the
// current ledger's archive lists.
//
//   openAdviceSession(state, id);                        // the archive tab, showing that session
//   openSessionActions(state, id);                       // the action list, limited to that session
//   advisorServices(state).service->ask(model, provider, snapshot, done);   // the session made on a worker
//   state.get(liveRepliesProvider)->value()->texts       // partial reply texts by session id
//   invalidateKeyStatus(state);                          // after a key was saved or deleted
// Tests put an in-memory key store in place before anything of the advisor is used, and may give
// the service other waits the same way:
//   state.get(keyStoreProvider)->set(std::make_shared<MemoryKeyStore>());
//   state.get(adviceServiceProvider)->set(std::make_shared<AdvisorServices>(path, keys, background, options));
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/ai_advisor/data/advice_repository.h"
#include "features/ai_advisor/data/advice_service.h"
#include "features/ai_advisor/data/live_replies.h"
#include "features/ai_advisor/data/provider_repository.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_registry.h"

class QObject;

namespace vellumar {
class BackgroundWork;
}

namespace vellumar {

// ---- navigation --------------------------------------------------------------------------------
// The advisor page's tabs by index.
enum AdvisorTabIndex : int {
  kSnapshotTabIndex = 0,
  kArchiveTabIndex = 1,
  kActionListTabIndex = 2,
  kPreferenceTabIndex = 3,
  kProvidersTabIndex = 4,
};

// The selected tab of the advisor page (0 at start); kept while the page is away.
extern const ProviderKey<int> advisorTabProvider;
// The session the archive tab shows; nothing: the newest.
extern const ProviderKey<std::optional<int64_t>> selectedSessionProvider;
// The session the action list is limited to; nothing: all.
extern const ProviderKey<std::optional<int64_t>> actionSessionFilterProvider;

// The session first, then the archive tab.
void openAdviceSession(AppState& state, int64_t sessionId);
// The limit first, then the action list tab.
void openSessionActions(AppState& state, int64_t sessionId);

// ---- the service -------------------------------------------------------------------------------
// The key store of the model providers' API keys (the desktop's Secret Service).
extern const ProviderKey<std::shared_ptr<KeyStore>> keyStoreProvider;

// The long-lived objects of the advisor. Replies, and every archive write they make, run on the
// background-work service's lane for long jobs with connections of their own; their ends come back
// to the window's thread. Screens write the archive and the providers through AppState::write: the
// repositories the service holds are its own (over the window's connection only for the ledger's
// path and the key store, no statement) and out of their reach.
class AdvisorServices {
 public:
  // `options`: the service's waits and client factory (tests make them short or point them at a
  // local server); a failed archive write is toasted over the active window unless it says else.
  // Over no connection: the service's statements run as jobs of the background service's lane for
  // long jobs, each on a connection of its own. `ledgerPath`: where kept replies go beside.
  AdvisorServices(const std::string& ledgerPath, std::shared_ptr<KeyStore> keys, BackgroundWork& background,
                  AdviceServiceOptions options = {});
  ~AdvisorServices();
  // The ids of the given providers that have a key: waits for the key store, so call it from a
  // worker.
  std::set<int64_t> keyStatus(const std::vector<AiProviderConfig>& providers) const;

  std::shared_ptr<KeyStore> keys;
  LiveReplies live;
  std::unique_ptr<QObject> context;  // where the replies' ends are posted
  std::unique_ptr<AdviceService> service;
};
extern const ProviderKey<std::shared_ptr<AdvisorServices>> adviceServiceProvider;
AdvisorServices& advisorServices(AppState& state);

// What the window knows of the running replies: the partial texts and the running sessions.
struct LiveRepliesView {
  std::shared_ptr<const LiveReplies::Texts> texts = std::make_shared<const LiveReplies::Texts>();
  std::set<int64_t> running;
  // The stream has ended and the reply is not archived yet.
  std::set<int64_t> ending;
  // Of those, the ones whose archive write has failed: kept and tried again (重试保存).
  std::set<int64_t> unsaved;
  bool operator==(const LiveRepliesView&) const = default;
  // The session's partial text, or nothing.
  const LiveText* textOf(int64_t sessionId) const;
  bool isRunning(int64_t sessionId) const { return running.count(sessionId) > 0; }
  bool isEnding(int64_t sessionId) const { return ending.count(sessionId) > 0; }
  bool isUnsaved(int64_t sessionId) const { return unsaved.count(sessionId) > 0; }
};
// Follows LiveReplies: at most once per turn of the event loop, however fast the text arrives, and a
// reply's growing text at most about 10 times a second (a start, an end or a failed save at once).
extern const ProviderKey<LiveRepliesView> liveRepliesProvider;

// ---- providers and keys ------------------------------------------------------------------------
// Every configured provider by sort order, then id.
extern const ProviderKey<std::vector<AiProviderConfig>> aiProvidersProvider;
// The ids of the providers that have a key, read on a worker (the key store may wait for the
// desktop) whenever the provider list changes or invalidateKeyStatus is called. Loading until the
// first answer; a key store that cannot be reached gives the empty set.
extern const ProviderKey<std::set<int64_t>> providerKeyStatusProvider;
void invalidateKeyStatus(AppState& state);

// ---- the archive -------------------------------------------------------------------------------
// The current ledger's sessions with their snapshots, newest first.
extern const ProviderKey<std::vector<AdviceListItem>> adviceListProvider;
// Every action item of the current ledger's sessions, by id.
extern const ProviderKey<std::vector<AdviceAction>> ledgerActionsProvider;
// How many action items one session holds and how many are open (what its header shows; the
// items themselves are held once, in ledgerActionsProvider); the argument is the session id in
// decimal digits.
extern const ProviderFamily<AdviceCounts> sessionActionCountsProvider;
// One session's messages, oldest first. A message read again unchanged is the same object as
// before, so a long reply's text is held once however often the session is read.
using StoredMessages = std::vector<std::shared_ptr<const AdviceMessage>>;
extern const ProviderFamily<StoredMessages> adviceMessagesProvider;

}  // namespace vellumar
