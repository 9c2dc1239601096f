#pragma once
// One data payload of a messages stream as an event, by its "type": text deltas, the input count
// of "message_start", the output count of "message_delta"; everything else (pings, block start and
// stop, unknown types, payloads that are not JSON) gives nothing. Throws LlmException (no status)
// for an "error" event and for a refusal, LlmFormatError for a payload of the wrong shape.
#include <optional>
#include <string>
#include <string_view>

#include "features/ai_advisor/domain/llm_types.h"

namespace vellumar {

// The message of a reply the model refused to give.
inline constexpr const char* kLlmRefusalMessage = "模型拒绝回答本次请求，可以换个模型或调整问题再试";

// `secret` is masked in the message of an error object (see errorMessageFrom).
std::optional<LlmEvent> parseAnthropicEvent(std::string_view payload, const std::string& secret = {});

}  // namespace vellumar
