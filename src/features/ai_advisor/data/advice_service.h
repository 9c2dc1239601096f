#pragma once
// Obtains the model replies of advice sessions: the first reply to a financial snapshot (ask) and
// the replies to follow-up questions (followUp). Text is shown while it arrives (LiveReplies),
// the user may stop a reply, and how each reply ended is archived (AdviceRepository).
//
// Threads: ask, followUp, LiveReplies::stop and the service's destruction run on the owner thread,
// the one whose connection the archive uses (the window's). Each reply runs on a thread of its
// own: it reads the API key there (the key store may wait for the desktop), sends the request and
// appends the fragments to LiveReplies; its end is posted back to the owner thread, which writes
// the archive.
//
// Usage:
//   AdviceService service(archive, providers, live,
//                         [ctx](auto delay, auto task) { QTimer::singleShot(delay, ctx, task); },
//                         {.onSaveFailed = [w](int64_t, const std::string& m) { showToast(w, m); }});
//   int64_t session = service.ask(modelsOf(provider)[0], provider, snapshot);   // streaming at once
//   service.followUp(session.model, provider, "房贷要不要提前还？", session.id, snapshot);
//   live.stop(session);                                                          // "已手动停止"
//
// How a reply ends (the fail state is failed for a first reply, done for a follow-up):
//   provider needs a key and has none    fail state  「name」还没有设置 API Key     nothing sent
//   the request or the stream fails       fail state  the error's text              text so far
//   the user stops it                     fail state  已手动停止                     text so far
//   the stream ends                       done        none                          the whole text
// The archive write at the end is tried again once after a short delay (another process may hold
// the write lock); when that fails too the text stays in LiveReplies, the error goes to standard
// error and onSaveFailed gets "保存回复失败：" + the error.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/ai_advisor/data/advice_repository.h"
#include "features/ai_advisor/data/live_replies.h"
#include "features/ai_advisor/data/llm_client.h"
#include "features/ai_advisor/data/provider_repository.h"

namespace vellumar {

// Runs a task on the owner thread once the delay has passed (zero: soon), in posting order for
// equal delays. Called from any thread; never runs the task inline and never blocks.
using OwnerThread = std::function<void(std::chrono::milliseconds delay, std::function<void()> task)>;

// The chat client of a provider with its key (none for a provider that needs none).
using ClientFactory =
    std::function<std::unique_ptr<LlmClient>(const AiProviderConfig& provider, const std::optional<std::string>& key)>;
// createLlmClient with the provider's protocol, base address and the key.
std::unique_ptr<LlmClient> defaultClientFactory(const AiProviderConfig& provider, const std::optional<std::string>& key);

struct AdviceServiceOptions {
  ClientFactory clientFactory = defaultClientFactory;
  // The wait before the one retry of a failed archive write at the end of a reply.
  std::chrono::milliseconds saveRetryDelay{1000};
  // Told on the owner thread when that write failed twice: "保存回复失败：" + the error.
  std::function<void(int64_t sessionId, const std::string& message)> onSaveFailed;
};

inline constexpr const char* kSaveFailedPrefix = "保存回复失败：";

class AdviceService {
 public:
  AdviceService(AdviceRepository& archive, ProviderRepository& providers, LiveReplies& live, OwnerThread owner,
                AdviceServiceOptions options = {});
  // Cancels the running replies and waits for their threads; nothing more is written, so their
  // sessions stay streaming until the next start marks them interrupted.
  ~AdviceService();
  AdviceService(const AdviceService&) = delete;
  AdviceService& operator=(const AdviceService&) = delete;

  // Creates the session (streaming) in the snapshot's ledger and starts its first reply; returns
  // the session id. Failures of the session's creation pass to the caller.
  int64_t ask(const std::string& model, const AiProviderConfig& provider, const FinanceSnapshot& snapshot);
  // Stores the question, marks the session streaming again (clearing its error) and starts the
  // reply. Archive failures pass to the caller; a session whose reply is running is refused with
  // a StateError before anything is written.
  void followUp(const std::string& model, const AiProviderConfig& provider, const std::string& question,
                int64_t sessionId, const std::optional<FinanceSnapshot>& snapshot);

 private:
  struct Reply;
  struct Alive;

  void start(int64_t sessionId, const AiProviderConfig& provider, const std::string& model,
             std::vector<LlmMessage> conversation, AdviceState failState);
  void work(const std::shared_ptr<Reply>& reply, const AiProviderConfig& provider, const std::string& model,
            const std::vector<LlmMessage>& conversation);
  void postEnd(const std::shared_ptr<Reply>& reply, std::optional<AdviceState> state, std::optional<std::string> error);
  void end(std::shared_ptr<Reply> reply, std::optional<AdviceState> state, std::optional<std::string> error);
  void finishStopped(int64_t sessionId);
  struct Ending {
    int64_t sessionId;
    std::string text;
    AdviceState state;
    std::optional<std::string> error;
    std::optional<int64_t> tokensIn, tokensOut;
  };
  void save(const Ending& ending, bool lastTry);
  void reapThreads(bool all);

  AdviceRepository& archive_;
  ProviderRepository& providers_;
  LiveReplies& live_;
  OwnerThread owner_;
  AdviceServiceOptions options_;
  // Posted tasks hold a weak reference and do nothing once the service is gone.
  std::shared_ptr<Alive> alive_;
  std::map<int64_t, std::shared_ptr<Reply>> pending_;
  // Replies whose thread has not been joined yet.
  std::vector<std::shared_ptr<Reply>> threads_;
};

}  // namespace vellumar
