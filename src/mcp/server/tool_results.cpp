#include "mcp/server/tool_results.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>
#include <typeinfo>

#include "core/db/sqlite.h"
#include "core/db/table.h"
#include "core/error_text.h"
#include "core/errors.h"
#include "core/model/enums.h"
#include "core/utils/text.h"
#include "mcp/server/tool_args.h"

namespace vellumar::mcp {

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
  appendEscapedText(literal, jsonText);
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

ToolResult okObjectParts(std::initializer_list<std::string_view> quoted, std::initializer_list<std::string_view> plain) {
  // What dumpCompact writes for okObjectText's value, as one piece: no value built, one copy.
  static constexpr std::string_view kOpen = "{\"content\":[{\"text\":\"";
  static constexpr std::string_view kMiddle = "\",\"type\":\"text\"}],\"structuredContent\":";
  std::size_t size = kOpen.size() + kMiddle.size() + 1;
  for (const auto part : quoted) size += part.size();
  for (const auto part : plain) size += part.size();
  std::vector<std::uint8_t> text;
  text.reserve(size);
  const auto append = [&](std::string_view part) { text.insert(text.end(), part.begin(), part.end()); };
  append(kOpen);
  for (const auto part : quoted) append(part);
  append(kMiddle);
  for (const auto part : plain) append(part);
  text.push_back('}');
  return rawJson(std::move(text));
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
    // Also a write the table's door refused (db::InvalidDataError): the rule's one text, as the
    // window says it.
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

}  // namespace vellumar::mcp
