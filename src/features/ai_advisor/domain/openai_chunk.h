#pragma once
// One data payload of a chat-completions stream (not "[DONE]", which the client handles) as an
// event: the first choice's non-empty delta content, else the usage counts, else nothing. A payload
// that is not JSON is skipped (nothing). Throws LlmException (no status) for an error object and
// LlmFormatError for a payload of the wrong shape.
#include <optional>
#include <string>
#include <string_view>

#include "features/ai_advisor/domain/llm_types.h"

namespace vellumar {

// `secret` is masked in the message of an error object (see errorMessageFrom).
std::optional<LlmEvent> parseOpenAiChunk(std::string_view payload, const std::string& secret = {});

}  // namespace vellumar
