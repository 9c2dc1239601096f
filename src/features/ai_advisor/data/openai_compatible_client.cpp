/*
 * Builds a streamed chat-completions request and turns its server-sent events into reply events.
 * chat() captures the address, headers and JSON body by value into the stream's body, so nothing
 * is sent until the stream is listened to.
 */
#include "features/ai_advisor/data/openai_compatible_client.h"

#include "features/ai_advisor/domain/openai_chunk.h"

namespace vellumar {

OpenAiCompatibleClient::OpenAiCompatibleClient(std::string baseUrl, std::optional<std::string> apiKey,
                                               std::shared_ptr<const net::HttpClient> http)
    : baseUrl_(std::move(baseUrl)), apiKey_(std::move(apiKey)), http_(std::move(http)) {}

std::string OpenAiCompatibleClient::url(const std::string& baseUrl) { return endpointUrl(baseUrl, "/chat/completions"); }

net::HttpHeaders OpenAiCompatibleClient::headers() const {
  net::HttpHeaders out;
  // Without a key, or with an empty one, the request carries no authorization header.
  if (apiKey_ && !apiKey_->empty()) out.emplace_back("authorization", "Bearer " + *apiKey_);
  return out;
}

nlohmann::ordered_json OpenAiCompatibleClient::body(const std::vector<LlmMessage>& messages, const std::string& model,
                                                    const std::string& system) {
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  // The system prompt is always the first message, even when empty.
  all.push_back({{"role", "system"}, {"content", system}});
  appendMessages(all, messages);
  nlohmann::ordered_json out;
  out["model"] = model;
  out["stream"] = true;
  out["messages"] = std::move(all);
  return out;
}

std::shared_ptr<LlmStream> OpenAiCompatibleClient::chat(const std::vector<LlmMessage>& messages, const std::string& model,
                                                        const std::string& system) const {
  // Everything the request needs is copied in: the stream may outlive this client.
  return cancellable(
      [http = http_, address = url(baseUrl_), extra = headers(), request = body(messages, model, system),
       secret = apiKey_.value_or("")](
          const net::CancelToken& cancel, const LlmStream::Emit& emit) {
        postSse(
            *http, address, extra, request, cancel,
            [&](std::string_view payload) {
              // The "[DONE]" payload yields no event and marks the stream complete.
              if (payload == "[DONE]") return SsePayload{std::nullopt, true};
              return SsePayload{parseOpenAiChunk(payload, secret)};
            },
            emit, secret);
      },
      apiKey_.value_or(""));
}

}  // namespace vellumar
