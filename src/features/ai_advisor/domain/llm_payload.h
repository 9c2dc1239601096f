#pragma once
// Reading what a model service sends: the message of a refused request or an error object, and
// the small pieces both stream parsers share.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellumar {

// The message to show for a failed response's body or an error payload: the JSON object's
// error.message, else its "error" text, else its top-level "message" (a non-text value in its JSON
// form), cut to kMaxErrorTextUnits + "…" when longer; otherwise the text itself, cut to 300 UTF-16
// units + "…" when longer (never inside a character). `secret` (the API key) is masked before
// either cut, so no part of it is kept where the cut falls inside it.
std::string errorMessageFrom(std::string_view body, const std::string& secret = {});

// A stream payload as a JSON object; nothing when it is not JSON at all (skipped by the caller).
// Throws LlmFormatError for JSON that is not an object.
std::optional<nlohmann::json> payloadObject(std::string_view payload);

// The integer member `key` of a usage object; nothing when absent or null. Throws LlmFormatError
// for any other kind of value.
std::optional<int64_t> tokenCount(const nlohmann::json& usage, const char* key);

}  // namespace vellumar
