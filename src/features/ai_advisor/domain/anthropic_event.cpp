/*
 * Turns one streamed payload into at most one event by testing its "type" member in turn.
 * objectMember and hasText treat a missing or wrongly typed member as absent, so only a text_delta
 * without string text, a bad token count, an error event or a refusal stop the stream.
 */
#include "features/ai_advisor/domain/anthropic_event.h"

#include "features/ai_advisor/domain/llm_payload.h"

namespace vellumar {

namespace {

using nlohmann::json;

// The member `key` when it is an object.
const json* objectMember(const json& parent, const char* key) {
  const auto it = parent.find(key);
  // Null unless the member is present and an object, so callers test a pointer instead of catching
  // a type error.
  return it != parent.end() && it->is_object() ? &*it : nullptr;
}

bool hasText(const json& object, const char* key, std::string_view value) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == value;
}

}  // namespace

std::optional<LlmEvent> parseAnthropicEvent(std::string_view payload, const std::string& secret) {
  const auto event = payloadObject(payload);
  if (!event) return std::nullopt;

  if (hasText(*event, "type", "content_block_delta")) {
    const json* delta = objectMember(*event, "delta");
    if (!delta || !hasText(*delta, "type", "text_delta")) return std::nullopt;
    const auto text = delta->find("text");
    if (text == delta->end() || !text->is_string()) throw LlmFormatError("text_delta 缺少 text 文本");
    return LlmDelta{text->get<std::string>()};
  }
  if (hasText(*event, "type", "message_start")) {
    const json* message = objectMember(*event, "message");
    const json* usage = message ? objectMember(*message, "usage") : nullptr;
    if (!usage) return std::nullopt;
    // Only the input count is known at message start; the output count arrives with message_delta.
    return LlmUsage{tokenCount(*usage, "input_tokens"), std::nullopt};
  }
  if (hasText(*event, "type", "message_delta")) {
    const json* delta = objectMember(*event, "delta");
    // A refusal throws before the usage is read, so its output count is never reported.
    if (delta && hasText(*delta, "stop_reason", "refusal")) throw LlmException(kLlmRefusalMessage);
    const json* usage = objectMember(*event, "usage");
    if (!usage) return std::nullopt;
    return LlmUsage{std::nullopt, tokenCount(*usage, "output_tokens")};
  }
  if (hasText(*event, "type", "error")) throw LlmException(errorMessageFrom(payload, secret));
  return std::nullopt;
}

}  // namespace vellumar
