#pragma once
// The chat client of the Anthropic messages interface with streaming: the system prompt in the
// request's own field, the key in "x-api-key" (always sent, empty without a key), the reply's text
// deltas and token counts as events, a refusal as a failure with its own text. At the vendor's own
// host, a few models ask for the server-side fallback.
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/ai_advisor/data/llm_client.h"

namespace vellumar {

// The vendor's own API host; a base address elsewhere (a proxy, another vendor) is not the vendor.
inline constexpr const char* kAnthropicOfficialHost = "api.anthropic.com";
inline constexpr const char* kAnthropicVersion = "2023-06-01";
inline constexpr const char* kAnthropicFallbackBeta = "server-side-fallback-2026-07-01";

class AnthropicClient : public LlmClient {
 public:
  AnthropicClient(std::string baseUrl, std::optional<std::string> apiKey, std::shared_ptr<const net::HttpClient> http);

  std::shared_ptr<LlmStream> chat(const std::vector<LlmMessage>& messages, const std::string& model,
                                  const std::string& system) const override;

  // The base address parses as an absolute address whose host is the vendor's own.
  static bool isOfficial(const std::string& baseUrl);
  // The vendor's own host and one of the models that may fall back on the server's side.
  static bool usesFallback(const std::string& baseUrl, const std::string& model);
  // The base address without its trailing slashes, then "/v1/messages".
  static std::string url(const std::string& baseUrl);
  // x-api-key, anthropic-version and, with the fallback, anthropic-beta, in this order.
  net::HttpHeaders headers(const std::string& model) const;
  // {"model", "max_tokens": 64000, "stream": true, "system", "messages"[, "fallbacks": "default"]}.
  nlohmann::ordered_json body(const std::vector<LlmMessage>& messages, const std::string& model,
                              const std::string& system) const;

 private:
  std::string baseUrl_;
  std::optional<std::string> apiKey_;
  std::shared_ptr<const net::HttpClient> http_;
};

}  // namespace vellumar
