/*
 * Turns one chat-completions stream payload into at most one event: a non-null error member throws
 * with the masked message, the first choice's non-empty delta content comes before usage, so a
 * chunk carrying both yields only the delta, and usage takes prompt_tokens and completion_tokens.
 */
#include "features/ai_advisor/domain/openai_chunk.h"

#include "features/ai_advisor/domain/llm_payload.h"

namespace vellumar {

std::optional<LlmEvent> parseOpenAiChunk(std::string_view payload, const std::string& secret) {
  const auto chunk = payloadObject(payload);
  if (!chunk) return std::nullopt;
  if (const auto error = chunk->find("error"); error != chunk->end() && !error->is_null()) {
    // The whole payload is read again, so errorMessageFrom chooses between error.message and the
    // error text.
    throw LlmException(errorMessageFrom(payload, secret));
  }
  if (const auto choices = chunk->find("choices"); choices != chunk->end() && choices->is_array() && !choices->empty()) {
    const auto& first = choices->front();
    if (!first.is_object()) throw LlmFormatError("choices 的元素不是对象");
    if (const auto delta = first.find("delta"); delta != first.end() && delta->is_object()) {
      if (const auto content = delta->find("content");
          content != delta->end() && content->is_string() && !content->get_ref<const std::string&>().empty()) {
        return LlmDelta{content->get<std::string>()};
      }
    }
  }
  if (const auto usage = chunk->find("usage"); usage != chunk->end() && usage->is_object()) {
    return LlmUsage{tokenCount(*usage, "prompt_tokens"), tokenCount(*usage, "completion_tokens")};
  }
  return std::nullopt;
}

}  // namespace vellumar
