#pragma once
// The one interface through which the advisor talks to a model service. chat() returns a reply
// stream at once and sends nothing; the request goes out when the stream is listened to, once.
// listen() blocks the calling thread (a worker) while it delivers the reply's events, and ends with
// exactly one of onDone and onError, unless the stream was cancelled: cancel(), from any thread and
// at any time, aborts the request, and after it returns no handler runs any more (handlers must
// therefore not wait on the thread that cancels). The advice service listens on a worker of the
// window's lane for long jobs.
//
// Usage:
//   auto client = createLlmClient(provider.protocol, provider.baseUrl, key);
//   auto stream = client->chat({{"user", markdown}}, model, systemText);
//   stream->cancelWith(job.cancel());     // the worker's token stops it too
//   stream->listen({.onEvent = [&](const LlmEvent& e) { show(e); },          // on this thread
//                   .onDone = [&] { ... },
//                   .onError = [&](std::exception_ptr e) { failed(errorText(e)); }});
//   stream->cancel();   // from another thread: the request is aborted, nothing more arrives
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/model/enums.h"
#include "core/net/http_client.h"
#include "features/ai_advisor/data/sse_transport.h"
#include "features/ai_advisor/domain/llm_types.h"

namespace vellumar {

struct LlmHandlers {
  std::function<void(const LlmEvent&)> onEvent;
  std::function<void()> onDone;
  // An LlmException in every case the protocols name; LlmFormatError for a malformed reply.
  std::function<void(std::exception_ptr)> onError;
};

// A single-subscription stream of reply events.
class LlmStream {
 public:
  using Emit = std::function<void(const LlmEvent&)>;
  // Sends the request and emits the reply's events; returns when the reply is complete, throws
  // when it fails. The token is cancelled when the stream is.
  using Body = std::function<void(const net::CancelToken& cancel, const Emit& emit)>;

  // `secret` (the API key) is masked in the texts of the errors handed to onError, since services
  // may quote it back.
  explicit LlmStream(Body body, std::string secret = {});
  LlmStream(const LlmStream&) = delete;
  LlmStream& operator=(const LlmStream&) = delete;

  // Runs the reply on the calling thread. A second call throws std::logic_error. An exception
  // thrown by a handler aborts the request and leaves listen() unchanged.
  void listen(const LlmHandlers& handlers);
  // Aborts the request (or keeps it from being sent) and waits until no handler is running.
  void cancel();
  // From now on the stream is cancelled through `token` (shared: cancelling either cancels both).
  // Call it before listen(), from the thread that will listen.
  void cancelWith(net::CancelToken token);
  bool isCancelled() const { return token_.isCancelled(); }

 private:
  // Runs `deliver` unless the stream was cancelled; false when it was.
  bool deliver(const std::function<void()>& deliver);

  Body body_;
  std::string secret_;
  net::CancelToken token_;
  std::atomic<bool> listened_{false};
  // Held while a handler runs; recursive so a handler may cancel its own stream.
  std::recursive_mutex delivering_;
};

// The reply stream around `body`: cancelling it cancels the body's token, which aborts the HTTP
// request; network failures of the HTTP client reach onError as LlmException texts.
std::shared_ptr<LlmStream> cancellable(LlmStream::Body body, std::string secret = {});

class LlmClient {
 public:
  virtual ~LlmClient() = default;
  // The history oldest first, without the system prompt, which goes in `system`.
  virtual std::shared_ptr<LlmStream> chat(const std::vector<LlmMessage>& messages, const std::string& model,
                                          const std::string& system) const = 0;
};

// The client of the protocol: AnthropicClient for anthropic, OpenAiCompatibleClient otherwise,
// each with a fresh HTTP client of `http`'s settings. Never fails and touches no network.
std::unique_ptr<LlmClient> createLlmClient(ProviderProtocol protocol, const std::string& baseUrl,
                                           const std::optional<std::string>& apiKey,
                                           const net::HttpClientOptions& http = llmHttpClientOptions());

}  // namespace vellumar
