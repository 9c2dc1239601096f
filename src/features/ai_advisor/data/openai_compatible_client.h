#pragma once
// The chat client of every provider that speaks the OpenAI chat-completions interface with
// streaming (hosted services and a model server on the local machine): one streamed request with
// the system prompt as the first message; the reply's deltas and usage as events; "[DONE]" ends it.
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/ai_advisor/data/llm_client.h"

namespace vellumar {

class OpenAiCompatibleClient : public LlmClient {
 public:
  OpenAiCompatibleClient(std::string baseUrl, std::optional<std::string> apiKey,
                         std::shared_ptr<const net::HttpClient> http);

  std::shared_ptr<LlmStream> chat(const std::vector<LlmMessage>& messages, const std::string& model,
                                  const std::string& system) const override;

  // The base address without its trailing slashes, then "/chat/completions".
  static std::string url(const std::string& baseUrl);
  // "authorization": "Bearer " + key, only for a key that is not empty ("content-type" is postSse's).
  net::HttpHeaders headers() const;
  // {"model", "stream": true, "messages": [system, history...]}, in that order.
  static nlohmann::ordered_json body(const std::vector<LlmMessage>& messages, const std::string& model,
                                     const std::string& system);

 private:
  std::string baseUrl_;
  std::optional<std::string> apiKey_;
  std::shared_ptr<const net::HttpClient> http_;
};

}  // namespace vellumar
