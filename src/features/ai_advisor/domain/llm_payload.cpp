#include "features/ai_advisor/domain/llm_payload.h"

#include <limits>
#include <optional>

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

void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The body as a person reads it: every \uXXXX escape (a surrogate pair as one) and "\/" written as
// the character itself. Escapes that must stay escaped in JSON text (a quote, a backslash, control
// characters, a lone surrogate half) and the other short escapes are kept as they are. A body cut
// short, no JSON at all, is read the same way.
std::string withEscapesDecoded(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 >= body.size()) {
      out += body[i];
      continue;
    }
    if (body[i + 1] == '/') {
      out += '/';
      ++i;
      continue;
    }
    const auto unit = body[i + 1] == 'u' ? vellumar::text::hexUnit(body, i + 2) : std::nullopt;
    if (!unit) {
      out.append(body.substr(i, 2));
      ++i;
      continue;
    }
    unsigned cp = *unit;
    std::size_t length = 6;
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 12 <= body.size() && body[i + 6] == '\\' && body[i + 7] == 'u') {
      if (const auto low = vellumar::text::hexUnit(body, i + 8); low && *low >= 0xDC00 && *low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        length = 12;
      }
    }
    if (cp < 0x20 || cp == '"' || cp == '\\' || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.append(body.substr(i, length));
    } else {
      appendUtf8(out, cp);
    }
    i += length - 1;
  }
  return out;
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
  // A body of another shape is kept as text; a key written in escapes ("\u0073\u006b…") is a key all
  // the same, so such a body is shown decoded whenever the decoded form holds a piece to mask.
  if (!secret.empty() && body.find('\\') != std::string_view::npos) {
    const std::string decoded = withEscapesDecoded(body);
    if (decoded != body && redactSecret(decoded, secret) != decoded)
      return redactAndCut(decoded, secret, kMaxRawMessage);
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
