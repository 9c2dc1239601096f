#include "features/ai_advisor/data/advice_service.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>
#include <variant>

#include "core/errors.h"
#include "core/utils/text.h"
#include "features/ai_advisor/domain/advice_conversation.h"

namespace vellumar {

using namespace std::chrono_literals;

namespace {

// How long the job's connection waits for another process's write lock from now on.
void setLockWait(db::Database& db, std::chrono::milliseconds wait) {
  sqlite3_busy_timeout(db.handle(), int(std::clamp<int64_t>(wait.count(), 0, INT_MAX)));
}

std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "未知错误";
  }
}

// The text a kept reply shows while it waits: none when it stores no message.
std::optional<std::string> visibleText(const KeptReply& reply) {
  if (text::trim(reply.text, true).empty()) return std::nullopt;
  return reply.text;
}

}  // namespace

// What the jobs use. The references outlive the runner's jobs (see AdviceRunner).
struct AdviceService::Shared {
  KeyStore& keys;
  LiveReplies& live;
  ClientFactory clientFactory;
  KeptReplies kept;
  std::chrono::milliseconds lockWait;
  std::chrono::milliseconds saveTryLockWait;
};

// One reply from its start until its job has ended.
struct AdviceService::Reply {
  Reply(int64_t session, DateTime created, AdviceState fail) : sessionId(session), createdAt(created), failState(fail) {}

  const int64_t sessionId;
  const DateTime createdAt;
  const AdviceState failState;
  // The job's token: the user's stop and the program's end cancel it, and with it the request.
  const net::CancelToken cancel;

  std::mutex mutex;  // guards the two fields below
  bool stopRequested = false;
  std::shared_ptr<LlmStream> stream;

  // Written by the job before it ends, read on the owner thread in its `done`.
  std::optional<KeptReply> ending;  // none: the program closed while the reply streamed
  bool settled = false;             // stored (or its session is gone)
  std::exception_ptr saveFailure;

  // Aborts the request (or keeps it from being sent) and waits until no handler of it runs.
  void requestStop() {
    std::shared_ptr<LlmStream> s;
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopRequested = true;
      s = stream;
    }
    if (s) {
      s->cancel();
    } else {
      cancel.cancel();
    }
  }
  bool stopped() {
    std::lock_guard<std::mutex> lock(mutex);
    return stopRequested;
  }
};

// A reply whose archive write failed: kept (in LiveReplies and a file) and tried again.
struct AdviceService::Waiting {
  Waiting(KeptReply r, bool onlyWhileStreaming, std::chrono::milliseconds firstDelay)
      : reply(std::move(r)), whileStreaming(onlyWhileStreaming), nextDelay(firstDelay) {}

  const KeptReply reply;
  // Kept over a restart: stored only into a session that still streams.
  const bool whileStreaming;

  bool isSettled() {
    std::lock_guard<std::mutex> lock(mutex);
    return settled;
  }

  std::mutex mutex;  // held by the job that writes the reply
  bool settled = false;

  // Owner thread only.
  std::chrono::milliseconds nextDelay;
  uint64_t generation = 0;  // a try the user asked for starts the waits anew
};

struct AdviceService::Alive {};

namespace {

// On a worker: stores a kept reply unless that has happened already; throws when the write fails.
void storeKept(const KeptReplies& kept, db::Database& db, std::chrono::milliseconds lockWait, const KeptReply& reply,
               bool whileStreaming, std::mutex& mutex, bool& settled) {
  std::lock_guard<std::mutex> lock(mutex);
  if (settled) return;
  setLockWait(db, lockWait);
  if (!AdviceRepository(db).finishKeptReply(reply, whileStreaming)) {
    std::fprintf(stderr, "vellumar: the kept reply of advice session %lld no longer has its session; it is dropped\n",
                 static_cast<long long>(reply.sessionId));
  }
  settled = true;
  try {
    kept.forget(reply.sessionId);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumar: %s\n", e.what());
  }
}

}  // namespace

std::unique_ptr<LlmClient> defaultClientFactory(const AiProviderConfig& provider, const std::optional<std::string>& key) {
  return createLlmClient(provider.protocol, provider.baseUrl, key);
}

AdviceService::AdviceService(const std::string& ledgerPath, KeyStore& keys, LiveReplies& live, OwnerThread owner,
                             AdviceRunner runner, AdviceServiceOptions options)
    : live_(live),
      owner_(std::move(owner)),
      runner_(std::move(runner)),
      options_(std::move(options)),
      alive_(std::make_shared<Alive>()) {
  if (!options_.clientFactory) options_.clientFactory = defaultClientFactory;
  std::filesystem::path folder = options_.keptFolder;
  if (folder.empty()) folder = KeptReplies::folderFor(ledgerPath);
  shared_ = std::make_shared<const Shared>(
      Shared{keys, live_, options_.clientFactory, KeptReplies(folder), options_.lockWait, options_.saveTryLockWait});
  live_.setStopCallback([this](int64_t sessionId) { finishStopped(sessionId); });
}

AdviceService::~AdviceService() {
  alive_.reset();
  live_.setStopCallback(nullptr);
  for (auto& [sessionId, reply] : pending_) {
    reply->cancel.cancel();
    live_.unregister(sessionId);
  }
  pending_.clear();
}

int64_t AdviceService::ask(AdviceRepository& archive, const std::string& model, const AiProviderConfig& provider,
                           const FinanceSnapshot& snapshot) {
  const int64_t sessionId = archive.createSession(snapshot.ledgerId, model, provider.name, snapshot.id);
  const auto session = archive.session(sessionId);
  // The snapshot goes to the model as the first user turn; it is not stored as a message.
  start(sessionId, session ? session->createdAt : DateTime{}, provider, model,
        firstReplyConversation(snapshot.contentMd), AdviceState::failed);
  return sessionId;
}

void AdviceService::ask(const std::string& model, const AiProviderConfig& provider, const FinanceSnapshot& snapshot,
                        std::function<void(std::optional<int64_t>, std::exception_ptr)> done) {
  struct Created {
    int64_t id = 0;
    DateTime createdAt;
  };
  auto created = std::make_shared<Created>();
  ++creating_;
  runner_(
      [shared = shared_, created, ledger = snapshot.ledgerId, model, name = provider.name,
       snapshotId = snapshot.id](db::Database& db, const net::CancelToken&) {
        setLockWait(db, shared->lockWait);
        AdviceRepository archive(db);
        created->id = archive.createSession(ledger, model, name, snapshotId);
        if (const auto session = archive.session(created->id)) created->createdAt = session->createdAt;
      },
      net::CancelToken(),
      [this, alive = std::weak_ptr<Alive>(alive_), created, provider, model, markdown = snapshot.contentMd,
       done = std::move(done)](std::exception_ptr failure) {
        if (!alive.lock()) return;
        --creating_;
        if (failure) {
          if (done) done(std::nullopt, failure);
          return;
        }
        // The snapshot goes to the model as the first user turn; it is not stored as a message.
        start(created->id, created->createdAt, provider, model, firstReplyConversation(markdown), AdviceState::failed);
        if (done) done(created->id, nullptr);
      });
}

void AdviceService::followUp(const std::string& model, const AiProviderConfig& provider, const std::string& question,
                             int64_t sessionId, const std::optional<FinanceSnapshot>& snapshot,
                             std::function<void(std::exception_ptr)> done) {
  // Two replies of one session would interleave their text; the window never asks for that.
  if (pending_.count(sessionId) || asking_.count(sessionId)) throw StateError("这条建议正在生成回复，请稍候");
  asking_.insert(sessionId);
  std::shared_ptr<Waiting> waiting;
  if (const auto it = waiting_.find(sessionId); it != waiting_.end()) waiting = it->second;
  // The conversation is made on the worker that reads the history: a session may hold megabytes
  // of replies, and copying them costs the window's thread nothing there.
  struct Asked {
    std::vector<LlmMessage> conversation;
    DateTime createdAt;
  };
  auto asked = std::make_shared<Asked>();
  std::optional<std::string> markdown;
  if (snapshot) markdown = snapshot->contentMd;

  runner_(
      [shared = shared_, waiting, asked, sessionId, question, markdown](db::Database& db, const net::CancelToken&) {
        // A reply still waiting for the archive goes first: the conversation keeps its order.
        if (waiting)
          storeKept(shared->kept, db, shared->lockWait, waiting->reply, waiting->whileStreaming, waiting->mutex,
                    waiting->settled);
        setLockWait(db, shared->lockWait);
        AdviceRepository archive(db);
        db.transaction([&] {
          const auto session = archive.session(sessionId);
          if (!session) throw StateError("这条建议已被删除");
          // The history is read before the question is stored, so the question is sent once, with
          // the reminder that the stored question does not carry.
          asked->conversation = followUpConversation(markdown, archive.messages(sessionId), question);
          asked->createdAt = session->createdAt;
          archive.addMessage(sessionId, "user", question);
          archive.finishReply(sessionId, "", AdviceState::streaming);
        });
      },
      net::CancelToken(),
      [this, alive = std::weak_ptr<Alive>(alive_), waiting, asked, sessionId, model, provider,
       done = std::move(done)](std::exception_ptr failure) {
        if (!alive.lock()) return;
        asking_.erase(sessionId);
        if (waiting && waiting->isSettled()) settled(waiting);
        if (failure) {
          if (done) done(failure);
          return;
        }
        start(sessionId, asked->createdAt, provider, model, std::move(asked->conversation), AdviceState::done);
        if (done) done(nullptr);
      });
}

namespace {

struct ReplyRun {
  std::optional<AdviceState> state;  // set when the stream ended by itself
  std::optional<std::string> error;
  bool ended = false;
  std::string text;
  std::optional<int64_t> tin, tout;
};

}  // namespace

void AdviceService::start(int64_t sessionId, DateTime createdAt, const AiProviderConfig& provider,
                          const std::string& model, std::vector<LlmMessage> conversation, AdviceState failState) {
  auto reply = std::make_shared<Reply>(sessionId, createdAt, failState);
  pending_[sessionId] = reply;
  live_.registerReply(sessionId, [reply] { reply->requestStop(); });

  // On a worker of the long lane: the key, the request, the text as it arrives, and the archive
  // write once the stream has ended.
  AdviceJob job = [shared = shared_, reply, provider, model, conversation = std::move(conversation)](
                      db::Database& db, const net::CancelToken& cancel) {
    const int64_t id = reply->sessionId;
    ReplyRun run;
    std::string secret;
    try {
      std::optional<std::string> key;
      if (provider.needsKey) {
        key = shared->keys.read(provider.id);
        if (!key || key->empty()) {
          run.ended = true;
          run.error = missingKeyText(provider.name);
        }
      }
      if (!run.ended) {
        secret = key.value_or("");
        std::shared_ptr<LlmStream> stream =
            shared->clientFactory(provider, key)->chat(conversation, model, adviceSystemText());
        stream->cancelWith(cancel);
        {
          std::lock_guard<std::mutex> lock(reply->mutex);
          reply->stream = stream;
        }
        // The text as it may be shown, kept up by each fragment at the fragment's cost: what the
        // masking has settled goes to the live text once, the open end after it at each fragment.
        SecretRedactor shown(secret);
        std::size_t given = 0;
        // The handlers run on this thread.
        stream->listen({
            .onEvent =
                [&](const LlmEvent& event) {
                  if (const auto* delta = std::get_if<LlmDelta>(&event)) {
                    run.text += delta->text;
                    shown.append(delta->text);
                    const std::string_view settled = shown.settled();
                    shared->live.grow(id, settled.substr(given), shown.tail());
                    given = settled.size();
                  } else if (const auto* usage = std::get_if<LlmUsage>(&event)) {
                    // A count that is absent keeps the value reported earlier.
                    if (usage->inputTokens) run.tin = usage->inputTokens;
                    if (usage->outputTokens) run.tout = usage->outputTokens;
                  }
                },
            .onDone =
                [&] {
                  run.ended = true;
                  run.state = AdviceState::done;
                },
            .onError =
                [&](std::exception_ptr error) {
                  run.ended = true;
                  run.error = errorText(error);
                },
        });
      }
    } catch (...) {
      // The key store or the client could not be reached: the reply ends with that error rather
      // than leaving the session streaming.
      run.ended = true;
      run.error = errorText(std::current_exception());
    }
    if (!run.ended) {
      // Cancelled: by the user (stored as stopped) or by the program closing (nothing is written;
      // the next start marks the session interrupted).
      if (!reply->stopped()) return;
      run.error = std::string(kStoppedText);
    }
    // The stream has ended: the session stops running now, whatever the archive does.
    shared->live.unregister(id);
    // A reply cut short (stopped, failed) may end inside the key, its rest never sent: that start
    // is held back as the live view held it back. The error is masked before it is cut.
    KeptReply ending{id,
                     reply->createdAt,
                     run.state ? redactSecret(std::move(run.text), secret) : redactArrivingText(std::move(run.text), secret),
                     run.state.value_or(reply->failState),
                     run.error ? std::optional<std::string>(redactAndCut(*run.error, secret, kMaxErrorTextUnits))
                               : std::nullopt,
                     run.tin,
                     run.tout};
    try {
      setLockWait(db, shared->saveTryLockWait);
      if (!AdviceRepository(db).finishKeptReply(ending, false)) {
        std::fprintf(stderr, "vellumar: advice session %lld was deleted while its reply streamed\n",
                     static_cast<long long>(id));
      }
      reply->settled = true;
    } catch (...) {
      reply->saveFailure = std::current_exception();
      try {
        shared->kept.keep(ending);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "vellumar: the reply of advice session %lld cannot be kept in a file: %s\n",
                     static_cast<long long>(id), e.what());
      }
    }
    reply->ending = std::move(ending);
  };
  runner_(std::move(job), reply->cancel,
          [this, alive = std::weak_ptr<Alive>(alive_), reply](std::exception_ptr failure) {
            if (!alive.lock()) return;
            if (failure) std::fprintf(stderr, "vellumar: a reply job failed: %s\n", describe(failure).c_str());
            replyEnded(reply);
          });
}

void AdviceService::replyEnded(const std::shared_ptr<Reply>& reply) {
  const int64_t id = reply->sessionId;
  if (const auto it = pending_.find(id); it != pending_.end() && it->second == reply) pending_.erase(it);
  if (!reply->ending) {
    live_.unregister(id);
    return;
  }
  if (reply->settled) {
    // Archived: the stored message takes the place of the live text.
    live_.dropText(id);
    return;
  }
  wait(std::make_shared<Waiting>(*reply->ending, false, options_.saveRetryFirst), reply->saveFailure);
}

void AdviceService::finishStopped(int64_t sessionId) {
  // The job archives what came; the session stops running at once.
  if (pending_.count(sessionId)) live_.unregister(sessionId);
}

void AdviceService::wait(const std::shared_ptr<Waiting>& waiting, std::exception_ptr failure) {
  const int64_t id = waiting->reply.sessionId;
  waiting_[id] = waiting;
  live_.keepUnsaved(id, visibleText(waiting->reply));
  if (failure) {
    std::fprintf(stderr, "vellumar: archiving the reply of advice session %lld failed; it is kept and tried again: %s\n",
                 static_cast<long long>(id), describe(failure).c_str());
    if (options_.onSaveFailed) options_.onSaveFailed(id, failure);
  }
  schedule(waiting, waiting->nextDelay);
}

void AdviceService::schedule(const std::shared_ptr<Waiting>& waiting, std::chrono::milliseconds delay) {
  waiting->nextDelay = std::min(delay * 2, std::max(options_.saveRetryLongest, options_.saveRetryFirst));
  const uint64_t generation = waiting->generation;
  owner_(delay, [this, alive = std::weak_ptr<Alive>(alive_), waiting, generation] {
    if (!alive.lock() || waiting->generation != generation) return;
    tryNow(waiting, false, {});
  });
}

void AdviceService::tryNow(const std::shared_ptr<Waiting>& waiting, bool userAsked,
                           std::function<void(std::exception_ptr)> done) {
  if (waiting->isSettled()) {
    settled(waiting);
    if (done) done(nullptr);
    return;
  }
  if (userAsked) {
    ++waiting->generation;  // the automatic waits start anew after this try
    waiting->nextDelay = options_.saveRetryFirst;
  }
  const uint64_t generation = waiting->generation;
  const std::chrono::milliseconds lockWait = userAsked ? options_.lockWait : options_.saveTryLockWait;
  runner_(
      [shared = shared_, waiting, lockWait](db::Database& db, const net::CancelToken&) {
        storeKept(shared->kept, db, lockWait, waiting->reply, waiting->whileStreaming, waiting->mutex,
                  waiting->settled);
      },
      net::CancelToken(),
      [this, alive = std::weak_ptr<Alive>(alive_), waiting, generation, done = std::move(done)](std::exception_ptr failure) {
        if (!alive.lock()) return;
        if (!failure) {
          settled(waiting);
          if (done) done(nullptr);
          return;
        }
        std::fprintf(stderr, "vellumar: archiving the kept reply of advice session %lld failed again: %s\n",
                     static_cast<long long>(waiting->reply.sessionId), describe(failure).c_str());
        if (done) done(failure);
        const auto it = waiting_.find(waiting->reply.sessionId);
        if (generation == waiting->generation && it != waiting_.end() && it->second == waiting)
          schedule(waiting, waiting->nextDelay);
      });
}

void AdviceService::settled(const std::shared_ptr<Waiting>& waiting) {
  const int64_t id = waiting->reply.sessionId;
  const auto it = waiting_.find(id);
  if (it == waiting_.end() || it->second != waiting) return;
  waiting_.erase(it);
  ++waiting->generation;  // no timer of it tries any more
  live_.dropText(id);
}

void AdviceService::retrySave(int64_t sessionId, std::function<void(std::exception_ptr)> done) {
  const auto it = waiting_.find(sessionId);
  if (it == waiting_.end()) {
    if (done) done(nullptr);
    return;
  }
  tryNow(it->second, true, std::move(done));
}

std::vector<int64_t> AdviceService::resumeKept() {
  std::vector<int64_t> ids;
  for (KeptReply& reply : shared_->kept.all()) {
    const int64_t id = reply.sessionId;
    if (pending_.count(id) || waiting_.count(id)) continue;
    auto waiting = std::make_shared<Waiting>(std::move(reply), true, options_.saveRetryFirst);
    waiting_[id] = waiting;
    live_.keepUnsaved(id, visibleText(waiting->reply));
    ids.push_back(id);
    tryNow(waiting, false, {});
  }
  return ids;
}

void AdviceService::markInterrupted(std::vector<int64_t> kept) {
  tryMarkInterrupted(std::move(kept), std::chrono::milliseconds(0));
}

void AdviceService::tryMarkInterrupted(std::vector<int64_t> kept, std::chrono::milliseconds delay) {
  owner_(delay, [this, alive = std::weak_ptr<Alive>(alive_), kept = std::move(kept), delay]() mutable {
    if (!alive.lock()) return;
    const auto next = std::min(std::max(delay * 2, options_.saveRetryFirst),
                               std::max(options_.saveRetryLongest, options_.saveRetryFirst));
    // A session created now is not known by its id yet: it must not be taken for an earlier run's.
    if (creating_ > 0) {
      tryMarkInterrupted(std::move(kept), next);
      return;
    }
    std::vector<int64_t> spared = kept;
    for (const auto& [id, reply] : pending_) spared.push_back(id);
    for (const auto& [id, waiting] : waiting_) spared.push_back(id);
    spared.insert(spared.end(), asking_.begin(), asking_.end());
    runner_(
        [lockWait = options_.saveTryLockWait, spared](db::Database& db, const net::CancelToken&) {
          setLockWait(db, lockWait);
          AdviceRepository(db).markStaleStreaming(spared);
        },
        net::CancelToken(),
        [this, alive, kept = std::move(kept), next](std::exception_ptr failure) mutable {
          if (!alive.lock() || !failure) return;
          std::fprintf(stderr, "vellumar: marking interrupted replies failed; tried again later: %s\n",
                       describe(failure).c_str());
          tryMarkInterrupted(std::move(kept), next);
        });
  });
}

std::set<int64_t> AdviceService::waitingIds() const {
  std::set<int64_t> ids;
  for (const auto& [id, waiting] : waiting_) ids.insert(id);
  return ids;
}

}  // namespace vellumar
