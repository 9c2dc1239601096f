/*
 * Runs one model reply request on the listening thread and orders its handlers against
 * cancellation through a recursive mutex and a shared cancel token. listen() runs the body, passes
 * each event through deliver(), turns network and protocol failures into LlmException texts with
 * the key masked, and ends with onDone or onError unless cancelled. createLlmClient picks the
 * protocol's client.
 */
#include "features/ai_advisor/data/llm_client.h"

#include <stdexcept>

#include "features/ai_advisor/data/anthropic_client.h"
#include "features/ai_advisor/data/openai_compatible_client.h"

namespace vellumar {

LlmStream::LlmStream(Body body, std::string secret) : body_(std::move(body)), secret_(std::move(secret)) {}

// The check and the call run under delivering_, which cancel() takes after cancelling the token,
// so a handler either finishes before cancel() returns or never starts.
bool LlmStream::deliver(const std::function<void()>& run) {
  std::lock_guard<std::recursive_mutex> lock(delivering_);
  if (token_.isCancelled()) return false;
  run();
  return true;
}

void LlmStream::cancel() {
  token_.cancel();
  // A handler running on another thread finishes first; none starts after this.
  std::lock_guard<std::recursive_mutex> lock(delivering_);
}

void LlmStream::cancelWith(net::CancelToken token) {
  // A token set after cancel() is cancelled at once, so the earlier cancellation is not lost.
  if (token_.isCancelled()) token.cancel();
  token_ = std::move(token);
}

void LlmStream::listen(const LlmHandlers& handlers) {
  // exchange() lets exactly one call through, also when two threads call at once.
  if (listened_.exchange(true)) throw std::logic_error("a reply stream is listened to only once");
  if (token_.isCancelled()) return;

  std::exception_ptr handlerFailure;
  const Emit emit = [&](const LlmEvent& event) {
    deliver([&] {
      try {
        if (handlers.onEvent) handlers.onEvent(event);
      } catch (...) {
        // The consumer's own fault ends the request; it is theirs, not the reply's error.
        handlerFailure = std::current_exception();
        token_.cancel();
        // Rethrown into body_ so the request unwinds; listen() then rethrows the handler's
        // exception itself, skipping onDone and onError.
        throw;
      }
    });
  };

  std::exception_ptr failure;
  try {
    body_(token_, emit);
  } catch (const net::HttpError& e) {
    failure = std::make_exception_ptr(LlmException(redactAndCut(networkMessage(e), secret_, kMaxErrorTextUnits)));
  } catch (const LlmException& e) {
    failure = std::make_exception_ptr(LlmException(redactAndCut(e.message(), secret_, kMaxErrorTextUnits), e.statusCode()));
  } catch (...) {
    failure = std::current_exception();
  }
  if (handlerFailure) std::rethrow_exception(handlerFailure);
  // Going through deliver(), a cancelled stream gets neither onError nor onDone, whatever body_
  // ended with.
  if (failure) {
    deliver([&] {
      if (handlers.onError) handlers.onError(failure);
    });
  } else {
    deliver([&] {
      if (handlers.onDone) handlers.onDone();
    });
  }
}

std::shared_ptr<LlmStream> cancellable(LlmStream::Body body, std::string secret) {
  return std::make_shared<LlmStream>(std::move(body), std::move(secret));
}

std::unique_ptr<LlmClient> createLlmClient(ProviderProtocol protocol, const std::string& baseUrl,
                                           const std::optional<std::string>& apiKey,
                                           const net::HttpClientOptions& http) {
  if (protocol == ProviderProtocol::anthropic) {
    return std::make_unique<AnthropicClient>(baseUrl, apiKey, buildHttpClient(http));
  }
  // Every protocol other than anthropic uses the OpenAI-compatible client.
  return std::make_unique<OpenAiCompatibleClient>(baseUrl, apiKey, buildHttpClient(http));
}

}  // namespace vellumar
