#include "mcp/server/json_text.h"

#include <cmath>
#include <cstring>

#include "core/utils/text.h"

namespace vellumar::mcp {

namespace {

// The library's own writing of one value (its number and odd-type forms are the reference).
void appendByLibrary(std::string& out, const Json& value) {
  out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Whether any of the eight bytes is a control character, '"' or '\\' (the usual bit tests; a
// byte of 0x80 and above is never flagged).
bool hasSpecialByte(uint64_t w) {
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const uint64_t quote = w ^ (ones * '"'), slash = w ^ (ones * '\\');
  const uint64_t special = ((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((slash - ones) & ~slash);
  return (special & highs) != 0;
}

// Bytes as the library writes them inside a string without ASCII escaping: '"', '\\' and the
// controls below 0x20 escaped (the five with short forms, the rest as \u00xx), every other byte as
// it is. Runs of plain bytes are copied whole; the library walks them one code point at a time.
void appendEscaped(std::string& out, const char* s, std::size_t n) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Eight plain bytes at a time: none below 0x20, none '"' or '\\' (the usual bit tests).
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      if (hasSpecialByte(w)) break;
      i += 8;
    }
    if (i >= n) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s + start, i - start);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static const char* hex = "0123456789abcdef";
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
      }
    }
    start = i + 1;
  }
  out.append(s + start, n - start);
}

// A string as the library writes it without ASCII escaping (see appendEscaped).
void appendString(std::string& out, std::string_view s) {
  if (!text::isValidUtf8(s)) {
    appendByLibrary(out, Json(std::string(s)));  // the replacement character where the bytes are broken
    return;
  }
  out += '"';
  appendEscaped(out, s.data(), s.size());
  out += '"';
}

// The subtype that marks a binary value as a piece of JSON text to copy (see rawJson).
constexpr std::uint8_t kRawJsonSubtype = 0x4a;

// The bytes of the pieces of text already made (rawJson) inside a reply, most of a long reply.
std::size_t madeBytes(const Json& value) {
  if (value.is_binary()) return value.get_binary().size();
  if (!value.is_structured()) return 0;
  std::size_t n = 0;
  for (const auto& e : value) n += madeBytes(e);
  return n;
}

void appendCompact(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        appendString(out, it.key());
        out += ':';
        appendCompact(out, it.value());
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        appendCompact(out, element);
      }
      out += ']';
      break;
    }
    case Json::value_t::string:
      appendString(out, value.get_ref<const std::string&>());
      break;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::null:
      out += "null";
      break;
    case Json::value_t::number_integer:
      out += std::to_string(value.get<int64_t>());
      break;
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<uint64_t>());
      break;
    case Json::value_t::binary:
      if (const auto raw = rawJsonText(value)) {
        out += *raw;
        break;
      }
      appendByLibrary(out, value);
      break;
    default:
      appendByLibrary(out, value);  // real numbers
  }
}

}  // namespace

void appendJsonString(std::string& out, std::string_view s) { appendString(out, s); }

namespace {

// A JSON text's bytes once it is escaped as inside a JSON string: each '"' and '\\' doubles (the
// text holds no control character and is valid UTF-8, as dumpCompact writes it).
std::size_t escapedSize(std::string_view jsonText) {
  std::size_t n = jsonText.size();
  for (const char c : jsonText) n += (c == '"' || c == '\\') ? 1 : 0;
  return n;
}

std::size_t stringItemSize(std::string_view s) {
  if (isPlainJsonString(s)) return s.size() + 4;  // the quotes, each written \"
  if (!text::isValidUtf8(s)) {
    std::string written;
    appendString(written, s);
    return escapedSize(written);
  }
  std::size_t n = 4;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') n += 4;  // \" written as \\\"
    else if (c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') n += 3;  // \n as \\n
    else if (c < 0x20) n += 7;  // \u001f as \\u001f
    else n += 1;
  }
  return n;
}

}  // namespace

std::size_t textItemSize(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      std::size_t n = 2 + (value.empty() ? 0 : value.size() - 1);
      for (auto it = value.begin(); it != value.end(); ++it) n += stringItemSize(it.key()) + 1 + textItemSize(it.value());
      return n;
    }
    case Json::value_t::array: {
      std::size_t n = 2 + (value.empty() ? 0 : value.size() - 1);
      for (const auto& element : value) n += textItemSize(element);
      return n;
    }
    case Json::value_t::string:
      return stringItemSize(value.get_ref<const std::string&>());
    case Json::value_t::boolean:
      return value.get<bool>() ? 4 : 5;
    case Json::value_t::null:
      return 4;
    case Json::value_t::number_integer:
      return std::to_string(value.get<int64_t>()).size();
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<uint64_t>()).size();
    case Json::value_t::binary: {
      if (const auto raw = rawJsonText(value)) return escapedSize(*raw);
      return (value.get_binary().size() + 2) / 3 * 4 + 4;
    }
    default: {
      const double d = value.get<double>();
      if (std::isnan(d)) return 3 + 4;
      if (std::isinf(d)) return (d > 0 ? 8 : 9) + 4;
      std::string written;
      appendByLibrary(written, value);
      return written.size();
    }
  }
}

bool isPlainJsonString(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (hasSpecialByte(w)) return false;
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\') return false;
  }
  return text::isValidUtf8(s);
}

void appendJsonCompact(std::string& out, const Json& value) { appendCompact(out, value); }

void appendEscapedText(std::string& out, std::string_view utf8) { appendEscaped(out, utf8.data(), utf8.size()); }

Json rawJson(std::string_view jsonText) {
  return rawJson(std::vector<std::uint8_t>(jsonText.begin(), jsonText.end()));
}

Json rawJson(std::vector<std::uint8_t> jsonText) { return Json::binary(std::move(jsonText), kRawJsonSubtype); }

std::optional<std::string_view> rawJsonText(const Json& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kRawJsonSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string dumpCompact(const Json& value) {
  // Replies carry whole schemas and lists as text inside JSON: writing them is most of a read
  // tool's call, so strings are written here in runs, exactly as the library would write them,
  // into room taken once for the pieces already made rather than grown by doubling through them.
  std::string out;
  out.reserve(madeBytes(value) + 256);
  appendCompact(out, value);
  return out;
}

Json jsonOf(const DateTime& at) { return Json(at.ms / 1000); }

Json jsonOf(const Decimal& value) { return Json(value.toString()); }

std::string base64(const std::vector<unsigned char>& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (i + 1 == bytes.size()) {
    const uint32_t n = uint32_t(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const uint32_t n = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace vellumar::mcp
