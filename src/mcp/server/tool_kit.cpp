#include "mcp/server/tool_kit.h"

#include <cxxabi.h>

#include <cmath>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <typeinfo>

#include "core/error_text.h"
#include "core/errors.h"
#include "core/model/enums.h"
#include "core/utils/text.h"
#include "core/db/sqlite.h"
#include "core/db/table.h"

namespace vellumar::mcp {

Args::Args(Json map) : map_(std::move(map)) {
  if (!map_.is_object()) map_ = Json::object();
}

const Json* Args::present(const std::string& key) const {
  auto it = map_.find(key);
  if (it == map_.end() || it->is_null()) return nullptr;
  return &*it;
}

void Args::missing(const std::string& key) { throw McpArgError("缺少参数 " + key); }

std::optional<int64_t> Args::optInt(const std::string& key) const {
  const Json* v = present(key);
  if (!v) return std::nullopt;
  // Only a number written without fraction or exponent is an integer; 5.0 is not.
  if (v->is_number_integer()) {
    if (v->is_number_unsigned()) {
      const auto u = v->get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) throw McpArgError(key + " 必须是整数");
      return static_cast<int64_t>(u);
    }
    return v->get<int64_t>();
  }
  throw McpArgError(key + " 必须是整数");
}

int64_t Args::reqInt(const std::string& key) const {
  if (!present(key)) missing(key);
  return *optInt(key);
}

std::optional<std::string> Args::optStr(const std::string& key) const {
  const Json* v = present(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw McpArgError(key + " 必须是字符串");
  return v->get<std::string>();
}

std::string Args::reqStr(const std::string& key) const {
  if (!present(key)) missing(key);
  return *optStr(key);
}

bool Args::optBool(const std::string& key, bool defaultValue) const {
  const auto v = optBoolOrNull(key);
  return v ? *v : defaultValue;
}

std::optional<bool> Args::optBoolOrNull(const std::string& key) const {
  const Json* v = present(key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) throw McpArgError(key + " 必须是布尔值");
  return v->get<bool>();
}

std::optional<Decimal> Args::optDecimal(const std::string& key) const {
  const Json* v = present(key);
  if (!v) return std::nullopt;
  if (v->is_boolean()) throw McpArgError(key + " 不接受布尔值");
  std::string textForm;
  if (v->is_string()) {
    textForm = v->get<std::string>();
  } else if (v->is_number()) {
    // The shortest text of the number, so 12.345 stays exactly 12.345.
    textForm = v->dump();
  } else {
    throw McpArgError(key + " 必须是十进制数（字符串或数字）");
  }
  auto parsed = Decimal::parse(text::trim(textForm, true));
  if (!parsed) throw McpArgError(key + " 必须是十进制数（字符串或数字）");
  return parsed;
}

Decimal Args::reqDecimal(const std::string& key) const {
  if (!present(key)) missing(key);
  return *optDecimal(key);
}

namespace {

bool digitsAt(const std::string& s, size_t pos, size_t n, int64_t& out) {
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<DateTime> Args::optDate(const std::string& key) const {
  const auto raw = optStr(key);
  if (!raw) return std::nullopt;
  const std::string s = text::trim(*raw, true);
  // "YYYY-MM-DD" optionally followed by " HH:MM", nothing else.
  int64_t y = 0, mo = 0, d = 0, h = 0, mi = 0;
  bool okShape = (s.size() == 10 || s.size() == 16) && digitsAt(s, 0, 4, y) && s[4] == '-' &&
                 digitsAt(s, 5, 2, mo) && s[7] == '-' && digitsAt(s, 8, 2, d);
  if (okShape && s.size() == 16)
    okShape = s[10] == ' ' && digitsAt(s, 11, 2, h) && s[13] == ':' && digitsAt(s, 14, 2, mi);
  if (!okShape) throw McpArgError(key + " 格式须为 YYYY-MM-DD 或 YYYY-MM-DD HH:MM");
  // Hours and minutes past their range carry over; only a change of the day refuses the value.
  const DateTime at = DateTime::local(y, mo, d, h, mi);
  if (at.month() != mo || at.day() != d) throw McpArgError(key + " 不是有效日期");
  return at;
}

DateTime Args::reqDate(const std::string& key) const {
  if (!present(key)) missing(key);
  return *optDate(key);
}

bool Args::has(const std::string& key) const { return present(key) != nullptr; }

std::vector<std::string> Args::strList(const std::string& key) const {
  const Json* v = present(key);
  if (!v) return {};
  std::vector<std::string> out;
  if (!v->is_array()) throw McpArgError(key + " 必须是字符串数组");
  for (const auto& e : *v) {
    if (!e.is_string()) throw McpArgError(key + " 必须是字符串数组");
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::optional<Json> Args::optMap(const std::string& key) const {
  const Json* v = present(key);
  if (!v) return std::nullopt;
  if (!v->is_object()) throw McpArgError(key + " 必须是对象");
  return *v;
}

std::vector<Json> Args::anyList(const std::string& key) const {
  const Json* v = present(key);
  if (!v) return {};
  if (!v->is_array()) throw McpArgError(key + " 必须是数组");
  return std::vector<Json>(v->begin(), v->end());
}

// ---- definitions ---------------------------------------------------------------------------------

Json ToolDef::toJson() const {
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"] = properties.is_object() ? properties : Json::object();
  if (!required.empty()) schema["required"] = required;
  Json out = Json::object();
  out["name"] = name;
  out["description"] = description;
  out["inputSchema"] = std::move(schema);
  if (!annotations.is_null()) out["annotations"] = annotations;
  return out;
}

bool ToolDef::isReadOnly() const {
  if (!annotations.is_object()) return false;
  auto it = annotations.find("readOnlyHint");
  return it != annotations.end() && it->is_boolean() && it->get<bool>();
}

Json propsOf(const std::vector<ToolProp>& props) {
  Json out = Json::object();
  for (const auto& p : props) {
    Json one = Json::object();
    one["type"] = p.type;
    if (p.description) one["description"] = *p.description;
    if (p.items) one["items"] = *p.items;
    out[p.name] = std::move(one);
  }
  return out;
}

Json withProps(Json properties, const Json& extra) {
  for (auto it = extra.begin(); it != extra.end(); ++it) properties[it.key()] = it.value();
  return properties;
}

Json readOnly() { return Json{{"readOnlyHint", true}}; }
Json destructive() { return Json{{"destructiveHint", true}}; }

Json dryRunProp() {
  Json prop = Json::object();
  prop["type"] = "boolean";
  prop["description"] = "为 true 时只预演：返回将发生的行级变化，不写入、不备份、不记审计";
  Json out = Json::object();
  out["dry_run"] = std::move(prop);
  return out;
}

// ---- results -------------------------------------------------------------------------------------

namespace {

// The library's own writing of one value (its number and odd-type forms are the reference).
void appendByLibrary(std::string& out, const Json& value) {
  out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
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
      constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
      const uint64_t quote = w ^ (ones * '"'), slash = w ^ (ones * '\\');
      const uint64_t special = ((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((slash - ones) & ~slash);
      if (special & highs) break;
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

void ToolDef::appendJsonText(std::string& out) const {
  out += "{\"name\":";
  appendString(out, name);
  out += ",\"description\":";
  appendString(out, description);
  out += ",\"inputSchema\":{\"type\":\"object\",\"properties\":";
  if (properties.is_object()) appendCompact(out, properties);
  else out += "{}";
  if (!required.empty()) {
    out += ",\"required\":[";
    for (std::size_t i = 0; i < required.size(); ++i) {
      if (i) out += ',';
      appendString(out, required[i]);
    }
    out += ']';
  }
  out += '}';
  if (!annotations.is_null()) {
    out += ",\"annotations\":";
    appendCompact(out, annotations);
  }
  out += '}';
}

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
  // tool's call, so strings are written here in runs, exactly as the library would write them.
  std::string out;
  appendCompact(out, value);
  return out;
}

namespace {

Json textContent(const std::string& text) {
  Json item = Json::object();
  item["text"] = text;
  item["type"] = "text";
  return Json::array({item});
}

bool isNonFinite(const Json& value) { return value.is_number_float() && !std::isfinite(value.get<double>()); }

// Whether anything inside the value needs encoding; most results need none and are sent as they are.
bool needsEncoding(const Json& value) {
  if (value.is_binary() || isNonFinite(value)) return true;
  if (value.is_structured())
    for (const auto& e : value)
      if (needsEncoding(e)) return true;
  return false;
}

// Values JSON cannot hold: byte lists become Base64 text; an infinite or NaN real (SQLite stores
// 1e999 as infinity) becomes its text form instead of a silent null.
Json encodable(const Json& value) {
  if (value.is_binary()) return Json(base64(value.get_binary()));
  if (isNonFinite(value)) {
    const double d = value.get<double>();
    return Json(std::isnan(d) ? "NaN" : (d > 0 ? "Infinity" : "-Infinity"));
  }
  if (value.is_array() || value.is_object()) {
    Json out = value.is_array() ? Json::array() : Json::object();
    if (value.is_array())
      for (const auto& e : value) out.push_back(encodable(e));
    else
      for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = encodable(it.value());
    return out;
  }
  return value;
}

}  // namespace

namespace {

// The text item of a JSON text, its string written here once.
Json textContentOfJson(std::string_view jsonText) {
  std::string literal;
  literal.reserve(jsonText.size() + jsonText.size() / 4 + 2);
  literal += '"';
  appendEscaped(literal, jsonText.data(), jsonText.size());
  literal += '"';
  Json item = Json::object();
  item["text"] = rawJson(literal);
  item["type"] = "text";
  return Json::array({std::move(item)});
}

}  // namespace

ToolResult okListText(std::string_view jsonText) {
  Json out = Json::object();
  out["content"] = textContentOfJson(jsonText);
  return out;
}

ToolResult okTextOnce(std::string_view text) {
  // Broken bytes take the path that replaces them.
  if (!text::isValidUtf8(text)) return ok(std::string(text));
  return okListText(text);
}

ToolResult okListLiteral(std::vector<std::uint8_t> quotedText) {
  Json item = Json::object();
  item["text"] = rawJson(std::move(quotedText));
  item["type"] = "text";
  Json out = Json::object();
  out["content"] = Json::array({std::move(item)});
  return out;
}

ToolResult okObjectText(std::string_view jsonText) {
  Json out = Json::object();
  out["content"] = textContentOfJson(jsonText);
  out["structuredContent"] = rawJson(jsonText);
  return out;
}

ToolResult ok(const Json& raw) {
  if (raw.is_string()) return ok(raw.get<std::string>());
  // Lists of many rows are common: copy the value only when something in it must be encoded.
  std::optional<Json> encoded;
  if (needsEncoding(raw)) encoded = encodable(raw);
  const Json& value = encoded ? *encoded : raw;
  Json out = Json::object();
  out["content"] = textContent(dumpCompact(value));
  if (value.is_object()) out["structuredContent"] = value;
  return out;
}

ToolResult ok(const std::string& text) {
  Json out = Json::object();
  out["content"] = textContent(text);
  return out;
}

ToolResult ok(const char* text) { return ok(std::string(text)); }

ToolResult fail(const std::string& text) {
  Json out = Json::object();
  out["content"] = textContent(text);
  out["isError"] = true;
  return out;
}

namespace {

std::string demangle(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

// What failed, in words, for the failure being handled (call inside a catch).
std::string failureInWords() {
  try {
    throw;
  } catch (const std::exception& e) {
    if (auto words = knownErrorText(e)) return *words;
  } catch (...) {
  }
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "内存不足";
  } catch (const std::filesystem::filesystem_error& e) {
    if (e.code() == std::errc::no_space_on_device) return "磁盘空间不足";
    const std::string where = e.path1().empty() ? std::string() : "：" + e.path1().string();
    return "读写文件失败" + where;
  } catch (const std::system_error&) {
    return "系统调用失败";
  } catch (const nlohmann::json::exception&) {
    return "处理 JSON 数据失败";
  } catch (...) {
    return "程序出现意外错误";
  }
}

// The stored names of the enumeration called `typeName`, joined by " / "; empty for another name.
template <class... E>
std::string namesOf(std::string_view typeName) {
  std::string out;
  auto collect = [&](auto info) {
    using Info = decltype(info);
    if (Info::typeName != typeName) return;
    for (const auto& e : Info::entries()) out += (out.empty() ? "" : " / ") + std::string(e.name);
  };
  (collect(enums::Info<E>{}), ...);
  return out;
}

// The table layer's and the enumerations' reasons for a stored value they cannot read, in words:
// '"savings" is not a value of AccountKind' and 'column "kind" is NULL or missing'.
std::string unreadableInWords(const std::string& what) {
  static constexpr std::string_view kNotAValue = "\" is not a value of ";
  if (const size_t at = what.find(kNotAValue); what.size() > 1 && what[0] == '"' && at != std::string::npos) {
    const std::string value = what.substr(1, at - 1);
    const std::string type = what.substr(at + kNotAValue.size());
    const std::string names = namesOf<TxType, CategoryType, AccountKind, TradeSide, TradeMarket, InvestmentMemoKind,
                                      AdviceDecision, AdviceState, MaskLevel, ProviderProtocol>(type);
    return "存储的值「" + value + "」不是 " + type + " 的可用取值" + (names.empty() ? "" : "（" + names + "）");
  }
  static constexpr std::string_view kColumn = "column \"", kNull = "\" is NULL or missing";
  if (what.rfind(kColumn, 0) == 0 && what.size() > kColumn.size() + kNull.size() &&
      what.compare(what.size() - kNull.size(), kNull.size(), kNull) == 0)
    return "列 " + what.substr(kColumn.size(), what.size() - kColumn.size() - kNull.size()) + " 为空或缺失";
  return what;
}

// The agent reads what failed in words; the type of the error goes to standard error, for whoever
// looks into it.
ToolResult internalError(const std::string& typeName, const std::string& tool) {
  std::fprintf(stderr, "ledger mcp: 工具内部错误 %s\n", typeName.c_str());
  std::fflush(stderr);
  const std::string what = tool.empty() ? std::string("操作未能完成") : "工具 " + tool + " 未能完成";
  return fail("内部错误：" + what + "，" + failureInWords());
}

}  // namespace

ToolResult guard(const std::function<ToolResult()>& body, const std::string& tool) {
  try {
    return body();
  } catch (const McpArgError& e) {
    return fail(e.what());
  } catch (const ArgumentError& e) {
    return fail(e.what());
  } catch (const std::invalid_argument& e) {
    return fail(e.what());
  } catch (const std::out_of_range& e) {
    return fail(e.what());
  } catch (const StateError& e) {
    return fail(e.what());
  } catch (const db::SqliteError& e) {
    // SQLite's own English goes to standard error; the agent reads words ("账本正被其他程序写入…").
    std::fprintf(stderr, "ledger mcp: %s\n", e.what());
    std::fflush(stderr);
    // A full disk is no fault of the database: the words say where.
    if (isDiskFull(e)) return fail(errorText(e));
    return fail("数据库错误：" + errorText(e));
  } catch (const std::system_error& e) {
    // A file of the guard (a backup, the audit log) on a full disk: no fault of the tool, and the
    // words say where. Any other failure of a file is the tool's, said in words.
    if (isDiskFull(e)) {
      std::fprintf(stderr, "ledger mcp: %s\n", e.what());
      std::fflush(stderr);
      return fail(errorText(e));
    }
    try {
      return internalError(demangle(typeid(e).name()), tool);
    } catch (...) {
      return fail("内部错误：程序出现意外错误");
    }
  } catch (const db::InvalidDataError& e) {
    // A write the table layer refused (a NULL, a text too long): the agent learns which field.
    return fail(std::string("数据无效：") + e.what());
  } catch (const db::RowReadError& e) {
    // A stored row that cannot be read (an unknown enumeration name, a NULL where none belongs).
    return fail("账本数据无法读取：" + unreadableInWords(e.what()));
  } catch (const EnumNameError& e) {
    // A stored enumeration name read outside the table layer.
    return fail("账本数据无法读取：" + unreadableInWords(e.what()));
  } catch (const nlohmann::json::parse_error& e) {
    // JSON text the tool had to decode (a stored list, say); the parser's own words are English.
    return fail("JSON 数据无法解析（第 " + std::to_string(e.byte) + " 个字节处）");
  } catch (const std::exception& e) {
    try {
      return internalError(demangle(typeid(e).name()), tool);
    } catch (...) {
      return fail("内部错误：程序出现意外错误");
    }
  } catch (...) {
    try {
      const std::type_info* t = abi::__cxa_current_exception_type();
      return internalError(t ? demangle(t->name()) : std::string("unknown"), tool);
    } catch (...) {
      return fail("内部错误：程序出现意外错误");
    }
  }
}

std::string currentErrorTypeName() {
  const std::type_info* t = abi::__cxa_current_exception_type();
  return t ? demangle(t->name()) : std::string("unknown");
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
