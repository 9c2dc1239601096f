#include "features/ai_advisor/data/advice_service.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <variant>

#include "core/errors.h"
#include "features/ai_advisor/domain/advice_conversation.h"

namespace vellumar {

using namespace std::chrono_literals;

// One running reply, shared by the owner thread and the reply's own thread.
struct AdviceService::Reply {
  Reply(int64_t session, AdviceState fail) : sessionId(session), failState(fail) {}

  const int64_t sessionId;
  const AdviceState failState;

  std::mutex mutex;  // guards the fields below
  std::string text;
  std::optional<int64_t> tin, tout;
  bool cancelled = false;
  std::shared_ptr<LlmStream> stream;

  std::atomic<bool> finished{false};  // the thread's body has returned
  std::thread thread;                 // joined on the owner thread

  // Aborts the request (or keeps it from being sent) and waits until no handler of it runs.
  void cancel() {
    std::shared_ptr<LlmStream> s;
    {
      std::lock_guard<std::mutex> lock(mutex);
      cancelled = true;
      s = stream;
    }
    if (s) s->cancel();
  }
};

struct AdviceService::Alive {};

std::unique_ptr<LlmClient> defaultClientFactory(const AiProviderConfig& provider, const std::optional<std::string>& key) {
  return createLlmClient(provider.protocol, provider.baseUrl, key);
}

AdviceService::AdviceService(AdviceRepository& archive, ProviderRepository& providers, LiveReplies& live,
                             OwnerThread owner, AdviceServiceOptions options)
    : archive_(archive),
      providers_(providers),
      live_(live),
      owner_(std::move(owner)),
      options_(std::move(options)),
      alive_(std::make_shared<Alive>()) {
  if (!options_.clientFactory) options_.clientFactory = defaultClientFactory;
  live_.setStopCallback([this](int64_t sessionId) { finishStopped(sessionId); });
}

AdviceService::~AdviceService() {
  alive_.reset();
  live_.setStopCallback(nullptr);
  for (auto& [sessionId, reply] : pending_) {
    reply->cancel();
    live_.unregister(sessionId);
  }
  pending_.clear();
  reapThreads(true);
}

int64_t AdviceService::ask(const std::string& model, const AiProviderConfig& provider, const FinanceSnapshot& snapshot) {
  const int64_t sessionId = archive_.createSession(snapshot.ledgerId, model, provider.name, snapshot.id);
  // The snapshot goes to the model as the first user turn; it is not stored as a message.
  start(sessionId, provider, model, firstReplyConversation(snapshot.contentMd), AdviceState::failed);
  return sessionId;
}

void AdviceService::followUp(const std::string& model, const AiProviderConfig& provider, const std::string& question,
                             int64_t sessionId, const std::optional<FinanceSnapshot>& snapshot) {
  // Two replies of one session would interleave their text; the window never asks for that.
  if (pending_.count(sessionId)) throw StateError("这条建议正在生成回复，请稍候");
  // The history is read before the question is stored, so the question is sent once, with the
  // reminder that the stored question does not carry.
  const std::vector<AdviceMessage> history = archive_.messages(sessionId);
  archive_.addMessage(sessionId, "user", question);
  archive_.finishReply(sessionId, "", AdviceState::streaming);
  std::optional<std::string> markdown;
  if (snapshot) markdown = snapshot->contentMd;
  start(sessionId, provider, model, followUpConversation(markdown, history, question), AdviceState::done);
}

void AdviceService::start(int64_t sessionId, const AiProviderConfig& provider, const std::string& model,
                          std::vector<LlmMessage> conversation, AdviceState failState) {
  reapThreads(false);
  auto reply = std::make_shared<Reply>(sessionId, failState);
  pending_[sessionId] = reply;
  live_.registerReply(sessionId, [reply] { reply->cancel(); });
  threads_.push_back(reply);
  reply->thread = std::thread([this, reply, provider, model, conversation = std::move(conversation)] {
    work(reply, provider, model, conversation);
    reply->finished = true;
  });
}

// On the reply's own thread.
void AdviceService::work(const std::shared_ptr<Reply>& reply, const AiProviderConfig& provider,
                         const std::string& model, const std::vector<LlmMessage>& conversation) {
  try {
    std::optional<std::string> key;
    if (provider.needsKey) {
      key = providers_.readKey(provider.id);
      if (!key || key->empty()) {
        postEnd(reply, std::nullopt, missingKeyText(provider.name));
        return;
      }
    }
    std::shared_ptr<LlmStream> stream = options_.clientFactory(provider, key)->chat(conversation, model, adviceSystemText());
    {
      std::lock_guard<std::mutex> lock(reply->mutex);
      if (reply->cancelled) return;  // stopped while the key was read: nothing is sent
      reply->stream = stream;
    }
    const int64_t sessionId = reply->sessionId;
    stream->listen({
        .onEvent =
            [this, &reply, sessionId](const LlmEvent& event) {
              if (const auto* delta = std::get_if<LlmDelta>(&event)) {
                {
                  std::lock_guard<std::mutex> lock(reply->mutex);
                  reply->text += delta->text;
                }
                live_.append(sessionId, delta->text);
              } else if (const auto* usage = std::get_if<LlmUsage>(&event)) {
                // A count that is absent keeps the value reported earlier.
                std::lock_guard<std::mutex> lock(reply->mutex);
                if (usage->inputTokens) reply->tin = usage->inputTokens;
                if (usage->outputTokens) reply->tout = usage->outputTokens;
              }
            },
        .onDone = [this, &reply] { postEnd(reply, AdviceState::done, std::nullopt); },
        .onError = [this, &reply](std::exception_ptr error) { postEnd(reply, std::nullopt, llmErrorText(error)); },
    });
  } catch (...) {
    // The key store or the client could not be reached: the reply ends with that error rather
    // than leaving the session streaming.
    postEnd(reply, std::nullopt, llmErrorText(std::current_exception()));
  }
}

void AdviceService::postEnd(const std::shared_ptr<Reply>& reply, std::optional<AdviceState> state,
                            std::optional<std::string> error) {
  owner_(0ms, [this, alive = std::weak_ptr<Alive>(alive_), reply, state, error = std::move(error)] {
    if (alive.lock()) end(reply, state, error);
  });
}

// On the owner thread. A reply that was already ended (stopped, or superseded) writes nothing.
void AdviceService::end(std::shared_ptr<Reply> reply, std::optional<AdviceState> state,
                        std::optional<std::string> error) {
  const auto it = pending_.find(reply->sessionId);
  if (it == pending_.end() || it->second != reply) return;
  pending_.erase(it);
  live_.unregister(reply->sessionId);
  Ending ending{reply->sessionId, {}, state.value_or(reply->failState), std::move(error), {}, {}};
  {
    std::lock_guard<std::mutex> lock(reply->mutex);
    ending.text = reply->text;
    ending.tokensIn = reply->tin;
    ending.tokensOut = reply->tout;
  }
  save(ending, false);
  reapThreads(false);
}

void AdviceService::finishStopped(int64_t sessionId) {
  const auto it = pending_.find(sessionId);
  if (it == pending_.end()) return;
  end(it->second, std::nullopt, std::string(kStoppedText));  // a copy: end() erases the map's entry
}

void AdviceService::save(const Ending& ending, bool lastTry) {
  std::string failure;
  try {
    archive_.finishReply(ending.sessionId, ending.text, ending.state, ending.error, ending.tokensIn, ending.tokensOut);
    // Archived: the stored message takes the place of the live text (unless a new reply of the
    // session already shows its own).
    if (!live_.isRunning(ending.sessionId)) live_.dropText(ending.sessionId);
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "未知错误";
  }
  if (!lastTry) {
    std::fprintf(stderr, "vellumar: archiving the reply of advice session %lld failed, trying again: %s\n",
                 static_cast<long long>(ending.sessionId), failure.c_str());
    owner_(options_.saveRetryDelay, [this, alive = std::weak_ptr<Alive>(alive_), ending] {
      if (alive.lock()) save(ending, true);
    });
    return;
  }
  std::fprintf(stderr, "vellumar: archiving the reply of advice session %lld failed: %s\n",
               static_cast<long long>(ending.sessionId), failure.c_str());
  live_.keepUnsaved(ending.sessionId);
  if (options_.onSaveFailed) options_.onSaveFailed(ending.sessionId, kSaveFailedPrefix + failure);
}

void AdviceService::reapThreads(bool all) {
  for (auto it = threads_.begin(); it != threads_.end();) {
    Reply& reply = **it;
    if (all || reply.finished) {
      if (reply.thread.joinable()) reply.thread.join();
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace vellumar
