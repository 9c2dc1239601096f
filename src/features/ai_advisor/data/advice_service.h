#pragma once
// Obtains the model replies of advice sessions: the first reply to a financial snapshot (ask) and
// the replies to follow-up questions (followUp). Text is shown while it arrives (LiveReplies),
// the user may stop a reply, and how each reply ended is archived (AdviceRepository).
//
// Threads: ask, followUp, retrySave, resumeKept, LiveReplies::stop and the service's destruction
// run on the owner thread (the window's). Everything that waits (the key store, the request, the
// archive writes that another process's write lock may hold up) runs as jobs of the runner: in the
// window the background-work service's lane for long jobs, each job with a connection of its own
// whose writes reach the window's providers when it ends. The owner thread never waits.
//
// Usage:
//   AdviceService service(db.path(), keys, live, owner, runner,
//                         {.onSaveFailed = [w](int64_t, std::exception_ptr e) { toast(w, e); }});
//   service.ask(modelsOf(provider)[0], provider, snapshot,
//               [](std::optional<int64_t> session, std::exception_ptr failure) { ... });   // streaming
//   int64_t session = service.ask(archive, model, provider, snapshot);   // created on archive's connection
//   service.followUp(model, provider, "房贷要不要提前还？", session, snapshot,
//                    [](std::exception_ptr failure) { /* stored (nothing) or not (the error) */ });
//   live.stop(session);                                   // archived as "已手动停止"
//   service.retrySave(session, [](std::exception_ptr failure) { ... });   // a kept reply, now
//
// How a reply ends (the fail state is failed for a first reply, done for a follow-up):
//   provider needs a key and has none    fail state  「name」还没有设置 API Key     nothing sent
//   the request or the stream fails       fail state  the error's text              text so far
//   the user stops it                     fail state  已手动停止                     text so far
//   the stream ends                       done        none                          the whole text
//   the program closes meanwhile          stays streaming (the next start marks it interrupted)
// The stored text never holds the provider's API key (a reply that quotes it back shows "***").
//
// A reply is never lost once its stream has ended: the session stops running at once, and when the
// archive write fails (another process holds the ledger's write lock) the reply is kept in a file
// beside the ledger (KeptReplies) and in LiveReplies (unsaved), tried again with growing waits while
// the window runs, at once through retrySave, and before a follow-up question of the session; at the
// next start resumeKept takes up what was kept, and the start-up task leaves those sessions
// streaming instead of marking them interrupted.
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/net/http_client.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/ai_advisor/data/kept_replies.h"
#include "features/ai_advisor/data/live_replies.h"
#include "features/ai_advisor/data/llm_client.h"
#include "features/ai_advisor/data/provider_repository.h"

namespace vellumar {

// Runs a task on the owner thread once the delay has passed (zero: soon), in posting order for
// equal delays. Called from any thread; never runs the task inline and never blocks.
using OwnerThread = std::function<void(std::chrono::milliseconds delay, std::function<void()> task)>;

// A job of the service, run off the owner thread with a connection of its own to the ledger file;
// `cancel` is cancelled to stop it (a reply the user stops, the program closing).
using AdviceJob = std::function<void(db::Database& db, const net::CancelToken& cancel)>;
// Runs a job on a worker that may be held for minutes: in the window the background-work service's
// lane for long jobs (its writes are replayed on the window's connection, it is cancelled and joined
// when the window's state goes). `done` runs on the owner thread after the job, with what it threw;
// it is not run once the program is closing. The runner's jobs end before the LiveReplies and the
// ProviderRepository given to the service go.
using AdviceRunner =
    std::function<void(AdviceJob job, net::CancelToken cancel, std::function<void(std::exception_ptr failure)> done)>;

// The chat client of a provider with its key (none for a provider that needs none).
using ClientFactory =
    std::function<std::unique_ptr<LlmClient>(const AiProviderConfig& provider, const std::optional<std::string>& key)>;
// createLlmClient with the provider's protocol, base address and the key.
std::unique_ptr<LlmClient> defaultClientFactory(const AiProviderConfig& provider, const std::optional<std::string>& key);

struct AdviceServiceOptions {
  ClientFactory clientFactory = defaultClientFactory;
  // How long a write that the user waits for (a follow-up question, 重试保存) waits for another
  // process's write lock before it fails.
  std::chrono::milliseconds lockWait{5000};
  // How long each automatic try of a reply's archive write waits for the lock (short, so that a
  // closing window is not held up), and the waits between the tries: the first, doubling up to
  // the longest, for as long as the window runs.
  std::chrono::milliseconds saveTryLockWait{1000};
  std::chrono::milliseconds saveRetryFirst{1000};
  std::chrono::milliseconds saveRetryLongest{30000};
  // Where replies waiting for the archive are kept; empty: "unsaved_replies" beside the ledger.
  std::filesystem::path keptFolder;
  // Told on the owner thread when the archive write at the end of a reply has failed for the first
  // time (the reply is kept and tried again), with the failure.
  std::function<void(int64_t sessionId, std::exception_ptr failure)> onSaveFailed;
};

class AdviceService {
 public:
  // `ledgerPath`: the ledger file (kept replies go beside it unless the options say else). The
  // service holds no connection: every statement it runs is a job of the runner, on the runner's
  // connection, except where a caller hands it one (the first ask below).
  AdviceService(const std::string& ledgerPath, KeyStore& keys, LiveReplies& live, OwnerThread owner,
                AdviceRunner runner, AdviceServiceOptions options = {});
  // Stops the running replies; nothing more is written by them, so their sessions stay streaming
  // until the next start marks them interrupted. Kept replies stay in their files.
  ~AdviceService();
  AdviceService(const AdviceService&) = delete;
  AdviceService& operator=(const AdviceService&) = delete;

  // Creates the session (streaming) in the snapshot's ledger through `archive`, on the calling
  // thread and the archive's connection, and starts its first reply; returns the session id.
  // Failures of the session's creation pass to the caller. The window has no connection to give:
  // it asks through the overload below.
  int64_t ask(AdviceRepository& archive, const std::string& model, const AiProviderConfig& provider,
              const FinanceSnapshot& snapshot);
  // The same off the owner thread: the session is created by a job of the runner, then the reply
  // starts; `done` gets the session id, or nothing and the failure (no session then).
  void ask(const std::string& model, const AiProviderConfig& provider, const FinanceSnapshot& snapshot,
           std::function<void(std::optional<int64_t> sessionId, std::exception_ptr failure)> done);
  // Off the owner thread: stores a kept reply of the session first, then the question, and marks the
  // session streaming again (clearing its error); then starts the reply. `done` gets nothing once
  // the question is stored and the reply started, else the failure (nothing of the question is
  // stored then). A session whose reply or question is on its way is refused at once with a
  // StateError, before anything is written.
  void followUp(const std::string& model, const AiProviderConfig& provider, const std::string& question,
                int64_t sessionId, const std::optional<FinanceSnapshot>& snapshot,
                std::function<void(std::exception_ptr failure)> done = {});

  // Tries the archive write of the session's kept reply now; `done` gets nothing when it is stored
  // (or there is nothing to store), else the failure (the reply stays kept and is tried again).
  void retrySave(int64_t sessionId, std::function<void(std::exception_ptr failure)> done = {});
  // Takes up the replies kept by an earlier run (they show as unsaved and are tried at once); returns
  // their sessions, which the start-up task must not mark interrupted.
  std::vector<int64_t> resumeKept();
  // Sessions whose reply is kept, waiting for the archive.
  std::set<int64_t> waitingIds() const;
  // Marks the sessions an earlier run left streaming as interrupted (markStaleStreaming), sparing
  // `kept` and every session whose reply or question this service has on its way; when another
  // process holds the ledger's write lock it is tried again with the waits of a kept reply, for as
  // long as the service runs. For the start-up, whose own try met a held lock.
  void markInterrupted(std::vector<int64_t> kept);

 private:
  struct Shared;
  struct Reply;
  struct Waiting;
  struct Alive;

  void start(int64_t sessionId, DateTime createdAt, const AiProviderConfig& provider, const std::string& model,
             std::vector<LlmMessage> conversation, AdviceState failState);
  void replyEnded(const std::shared_ptr<Reply>& reply);
  void finishStopped(int64_t sessionId);
  void wait(const std::shared_ptr<Waiting>& waiting, std::exception_ptr failure);
  void schedule(const std::shared_ptr<Waiting>& waiting, std::chrono::milliseconds delay);
  void tryNow(const std::shared_ptr<Waiting>& waiting, bool userAsked,
              std::function<void(std::exception_ptr)> done);
  void settled(const std::shared_ptr<Waiting>& waiting);
  void tryMarkInterrupted(std::vector<int64_t> kept, std::chrono::milliseconds delay);

  LiveReplies& live_;
  OwnerThread owner_;
  AdviceRunner runner_;
  AdviceServiceOptions options_;
  // What the jobs use; shared with them.
  std::shared_ptr<const Shared> shared_;
  // Posted tasks hold a weak reference and do nothing once the service is gone.
  std::shared_ptr<Alive> alive_;
  // Replies whose job has not ended yet (streaming, or the first archive write).
  std::map<int64_t, std::shared_ptr<Reply>> pending_;
  // Replies kept after a failed archive write, tried again.
  std::map<int64_t, std::shared_ptr<Waiting>> waiting_;
  // Sessions whose follow-up question is being stored.
  std::set<int64_t> asking_;
  // Sessions being created (their id not known yet): the interrupted mark waits for them.
  int creating_ = 0;
};

}  // namespace vellumar
