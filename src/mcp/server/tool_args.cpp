#include "mcp/server/tool_args.h"

#include <algorithm>
#include <limits>

#include "core/utils/text.h"

namespace vellumar::mcp {

Args::Args(Json map) : owned_(std::move(map)) {
  if (!owned_.is_object()) owned_ = Json::object();
}

Args Args::over(const Json& map, const NumberTexts* texts) {
  if (!map.is_object()) return Args();
  return Args(InPlace{}, map, texts);
}

std::string numberOutOfRangeWords(const std::string& place, const std::string& text) {
  const std::string shown =
      text.size() <= 32 ? text : text.substr(0, 24) + "…（共 " + std::to_string(text.size()) + " 个字符）";
  return place + " 的数值 " + shown + " 超出可读的范围";
}

const Json* Args::present(const std::string& key) const {
  const Json& map = raw();
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return nullptr;
  return &*it;
}

void Args::missing(const std::string& key) { throw McpArgError("缺少参数 " + key); }

std::optional<int64_t> Args::optInt(const std::string& key) const {
  const Json* v = present(key);
  if (!v) return std::nullopt;
  // Only a number written without fraction or exponent is an integer; 5.0 is not. One past 64 bits
  // is an integer all the same (the parser holds it as unsigned or as a double): out of range, in
  // the words of any number that cannot be read.
  if (v->is_number_integer()) {
    if (v->is_number_unsigned()) {
      const auto u = v->get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        throw McpArgError(numberOutOfRangeWords(key, numberText(*v)));
      return static_cast<int64_t>(u);
    }
    return v->get<int64_t>();
  }
  if (v->is_number_float()) {
    const std::string written = numberText(*v);
    if (isIntegerText(written)) throw McpArgError(numberOutOfRangeWords(key, written));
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
    // The number as written where the request's texts are known (1e-400 stays 1e-400, not the 0 of
    // a double), else its shortest text, so 12.345 stays exactly 12.345.
    textForm = numberText(*v);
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

// ---- the declared arguments ------------------------------------------------------------------------

namespace {

// Refuses every argument the tool's input schema does not declare: a misspelt name ("amout_minor")
// would otherwise be passed over, and the call would take a backup, write an audit line and answer
// success having changed nothing.
void refuseUndeclared(const std::string& tool, const Json& properties, const Json& arguments) {
  std::vector<std::string> unknown;
  for (auto it = arguments.begin(); it != arguments.end(); ++it)
    if (!properties.contains(it.key())) unknown.push_back(it.key());
  if (unknown.empty()) return;
  if (unknown.size() == 1 && unknown[0] == "dry_run") throw McpArgError(tool + " 不支持 dry_run");
  std::sort(unknown.begin(), unknown.end(),
            [](const std::string& a, const std::string& b) { return text::lessUtf16(a, b); });
  std::vector<std::string> declared;
  for (auto it = properties.begin(); it != properties.end(); ++it) declared.push_back(it.key());
  const std::string refused = tool + " 不接受参数 [" + text::join(unknown, ", ") + "]";
  if (declared.empty()) throw McpArgError(refused + "；这个工具没有参数");
  throw McpArgError(refused + "；可用的参数：[" + text::join(declared, ", ") + "]");
}

// Reads the value as its declared kind would be read; the reader's refusal names the argument.
void readAsDeclared(const Args& args, const std::string& key, const Json& prop) {
  const auto kind = prop.find(kReadKindKey);
  if (kind != prop.end() && *kind == "decimal") {
    (void)args.optDecimal(key);
    return;
  }
  const auto type = prop.find("type");
  if (type == prop.end() || !type->is_string()) return;
  const std::string& t = type->get_ref<const std::string&>();
  if (t == "integer") {
    (void)args.optInt(key);
  } else if (t == "string") {
    (void)args.optStr(key);
  } else if (t == "boolean") {
    (void)args.optBoolOrNull(key);
  } else if (t == "object") {
    (void)args.optMap(key);
  } else if (t == "array") {
    const auto items = prop.find("items");
    const bool strings = items != prop.end() && items->is_object() && items->value("type", "") == "string";
    if (strings) (void)args.strList(key);
    else (void)args.anyList(key);
  }
}

}  // namespace

void requireConfirm(const Args& args) {
  if (!args.optBool("confirm", false)) throw McpArgError("删除类操作必须传 confirm: true");
}

void checkArguments(const std::string& tool, const Json& properties, const std::vector<std::string>& required,
                    const Json& arguments, const NumberTexts* texts) {
  const Json empty = Json::object();
  const Json& given = arguments.is_object() ? arguments : empty;
  refuseUndeclared(tool, properties, given);
  const Args args = Args::over(given, texts);
  // A deletion asks for its confirmation before it looks at anything else.
  if (std::find(required.begin(), required.end(), "confirm") != required.end()) requireConfirm(args);
  for (auto it = properties.begin(); it != properties.end(); ++it)
    if (args.has(it.key()) && it.value().is_object()) readAsDeclared(args, it.key(), it.value());
  for (auto it = properties.begin(); it != properties.end(); ++it)
    if (!args.has(it.key()) && std::find(required.begin(), required.end(), it.key()) != required.end())
      throw McpArgError("缺少参数 " + it.key());
  for (const auto& key : required)
    if (!properties.contains(key) && !args.has(key)) throw McpArgError("缺少参数 " + key);
}

}  // namespace vellumar::mcp
