#include "features/ai_advisor/domain/llm_payload.h"

#include <limits>

#include "core/utils/text.h"
#include "features/ai_advisor/domain/llm_types.h"

namespace vellumar {

namespace {

using nlohmann::ordered_json;

constexpr std::size_t kMaxRawMessage = 300;

bool present(const ordered_json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && !it->is_null();
}

std::string asText(const ordered_json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace

std::string errorMessageFrom(std::string_view body, const std::string& secret) {
  const ordered_json parsed = ordered_json::parse(body, nullptr, false);
  if (parsed.is_object()) {
    const auto error = parsed.find("error");
    if (error != parsed.end() && error->is_object() && present(*error, "message"))
      return redactAndCut(asText((*error)["message"]), secret, kMaxErrorTextUnits);
    if (error != parsed.end() && error->is_string())
      return redactAndCut(error->get<std::string>(), secret, kMaxErrorTextUnits);
    if (present(parsed, "message")) return redactAndCut(asText(parsed["message"]), secret, kMaxErrorTextUnits);
  }
  return redactAndCut(std::string(body), secret, kMaxRawMessage);
}

std::optional<nlohmann::json> payloadObject(std::string_view payload) {
  nlohmann::json parsed = nlohmann::json::parse(payload, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  if (!parsed.is_object()) throw LlmFormatError("数据行不是 JSON 对象");
  return parsed;
}

std::optional<int64_t> tokenCount(const nlohmann::json& usage, const char* key) {
  const auto it = usage.find(key);
  if (it == usage.end() || it->is_null()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto value = it->get<uint64_t>();
    if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(value);
  } else if (it->is_number_integer()) {
    return it->get<int64_t>();
  }
  throw LlmFormatError(std::string(key) + " 不是整数");
}

}  // namespace vellumar
