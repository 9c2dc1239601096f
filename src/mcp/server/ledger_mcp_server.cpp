#include "mcp/server/ledger_mcp_server.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/utils/text.h"

namespace vellumar::mcp {

const char* const kServerName = "vellumar-ledger";
const char* const kServerVersion = "1.0.0";
const char* const kLatestProtocolVersion = "2025-11-25";
const char* const kInstructions =
    "本服务读写本机记账软件的账本数据库。金额一律整数分（*_minor），时间一律 unix 秒，布尔 0/1，枚举存名字文本；"
    "数量 / 单价 / 汇率是十进制字符串。先调 schema 看表结构再写 query。写工具都支持 dry_run=true 预演：只返回将发生的"
    "行级变化，不写入、不备份、不记审计；先 dry_run 把 changes 给用户看，用户同意后再去掉 dry_run 调一次。删除类工具必须"
    "传 confirm=true。记录投资心态 / 决策用 add_memo；有截止日、要勾完成的待办用 add_action；单笔买卖理由写在交易里。整份 "
    "AI 建议存档用 add_advice（回复里的「- [ ]」行会自动成为行动项），续写追问用 add_advice_message。";
const char* const kStoppedMessage =
    "账本已登记恢复，本 MCP 进程已停止服务并退出；请重启 Agent 的 MCP 连接（软件开着请先重启软件）。";

namespace {

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kServerError = -32000;

const char* const kSupportedVersions[] = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};

// A failure of a request handler: answered as a JSON-RPC error with its code and text.
class RpcError : public std::runtime_error {
 public:
  RpcError(int code, const std::string& message) : std::runtime_error(message), code(code) {}
  int code;
};

Json errorObject(const Json& id, int code, const std::string& message) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = message;
  Json out = Json::object();
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  out["error"] = std::move(error);
  return out;
}

std::string errorReply(const Json& id, int code, const std::string& message) {
  return dumpCompact(errorObject(id, code, message));
}

// Deepest nesting of arrays and objects in a JSON text (strings skipped). Checked before parsing,
// because copying and freeing a parsed value recurses once per level.
size_t nestingDepth(std::string_view text) {
  size_t depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    else if ((c == ']' || c == '}') && depth > 0) --depth;
  }
  return deepest;
}

constexpr size_t kMaxNesting = 256;

// The JSON text with every \u escape of a lone UTF-16 surrogate (a high half not followed by a
// low half, or a low half on its own) replaced by \uFFFD; nothing when there is none. An agent
// that cut an emoji in half still gets its request served, with U+FFFD where the half stood,
// instead of a parse error its client would wait out.
std::optional<std::string> withoutLoneSurrogates(std::string_view text) {
  std::string out;
  bool changed = false;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inString || c != '\\') {
      if (c == '"') inString = !inString;
      out.push_back(c);
      continue;
    }
    if (i + 1 >= text.size() || text[i + 1] != 'u') {
      out.append(text.substr(i, 2));  // any other escape, kept whole (an escaped quote included)
      ++i;
      continue;
    }
    const auto unit = vellumar::text::hexUnit(text, i + 2);
    if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
      out.append(text.substr(i, 2));  // the digits follow as plain characters
      ++i;
      continue;
    }
    if (*unit <= 0xDBFF && i + 12 <= text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
      const auto low = vellumar::text::hexUnit(text, i + 8);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        out.append(text.substr(i, 12));  // a whole pair
        i += 11;
        continue;
      }
    }
    out += "\\uFFFD";
    changed = true;
    i += 5;
  }
  if (!changed) return std::nullopt;
  return out;
}


// ---- the id of a message that cannot be read whole ------------------------------------------
// A line that is no valid UTF-8, nested too deep or too long is refused unparsed; its id, when it
// can be read on its own, still goes into the refusal, so the client can tell which of its
// requests failed instead of waiting for an answer that never comes.

size_t skipSpace(std::string_view t, size_t i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  return i;
}

// Just past the JSON string that opens at t[i], or npos when it does not end in `t`.
size_t stringEnd(std::string_view t, size_t i) {
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') ++i;
    else if (t[i] == '"') return i + 1;
  }
  return std::string_view::npos;
}

// Just past the JSON value that starts at t[i] (an array or object skipped by its brackets, never
// parsed), or npos when it does not end in `t`.
size_t valueEnd(std::string_view t, size_t i) {
  if (i >= t.size()) return std::string_view::npos;
  if (t[i] == '"') return stringEnd(t, i);
  if (t[i] == '{' || t[i] == '[') {
    size_t depth = 0;
    for (; i < t.size(); ++i) {
      const char c = t[i];
      if (c == '"') {
        i = stringEnd(t, i);
        if (i == std::string_view::npos) return i;
        --i;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return std::string_view::npos;
  }
  while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && t[i] != ' ' && t[i] != '\t' &&
         t[i] != '\n' && t[i] != '\r')
    ++i;
  return i;
}

bool unholdable(std::string_view t);

// An id as JSON-RPC allows it (a string or a number) from its JSON text, or nothing. A number the
// parser would hold otherwise than written (past 64 bits, past a double's range, -0) stays as it
// was written; only a whole number token is, since its text goes into the reply as it stands (the
// parser stops at a NUL byte and would take "1.5<NUL>…" for 1.5).
std::optional<Json> idValue(std::string_view text) {
  if (!text.empty() && text.front() != '"' && !isNumberToken(text)) return std::nullopt;
  if (unholdable(text)) return rawJson(text);
  Json v = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded() || !(v.is_string() || v.is_number())) return std::nullopt;
  if (v.is_string() && !text::isValidUtf8(v.get_ref<const std::string&>())) return std::nullopt;
  if (v.is_number_float() || text == "-0") return rawJson(text);
  return v;
}

// The "id" member of the object the text opens with, read member by member from the start;
// nothing when the text is no object or ends (or breaks) before the member.
std::optional<Json> idFromStart(std::string_view t) {
  size_t i = skipSpace(t, 0);
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  std::optional<Json> found;
  i = skipSpace(t, i + 1);
  while (i < t.size() && t[i] == '"') {
    const size_t keyEnd = stringEnd(t, i);
    if (keyEnd == std::string_view::npos) break;
    const std::optional<Json> key = idValue(t.substr(i, keyEnd - i));
    i = skipSpace(t, keyEnd);
    if (i >= t.size() || t[i] != ':') break;
    i = skipSpace(t, i + 1);
    const size_t end = valueEnd(t, i);
    if (end == std::string_view::npos) break;
    // A later member of the same name wins, as when the line is parsed.
    if (key && key->is_string() && key->get_ref<const std::string&>() == "id") found = idValue(t.substr(i, end - i));
    i = skipSpace(t, end);
    if (i >= t.size() || t[i] != ',') break;
    i = skipSpace(t, i + 1);
  }
  return found;
}

// The "id" member when it is the last one of the object the text closes with (clients that write
// the id after the params end a long request so): `"id": <value> }` at the very end.
std::optional<Json> idAtEnd(std::string_view t) {
  size_t j = t.size();
  while (j > 0 && (t[j - 1] == ' ' || t[j - 1] == '\t' || t[j - 1] == '\n' || t[j - 1] == '\r')) --j;
  if (j == 0 || t[j - 1] != '}') return std::nullopt;
  --j;
  while (j > 0 && (t[j - 1] == ' ' || t[j - 1] == '\t' || t[j - 1] == '\n' || t[j - 1] == '\r')) --j;
  size_t from = j;
  if (j > 0 && t[j - 1] == '"') {
    // Back to the quote that opens the string: one not escaped by an odd run of backslashes.
    for (from = j - 1; from > 0;) {
      --from;
      if (t[from] != '"') continue;
      size_t slashes = 0;
      while (from > slashes && t[from - 1 - slashes] == '\\') ++slashes;
      if (slashes % 2 == 0) break;
    }
    if (t[from] != '"' || from == j - 1) return std::nullopt;
  } else {
    while (from > 0 && std::string_view("0123456789+-.eE").find(t[from - 1]) != std::string_view::npos) --from;
  }
  if (from == j) return std::nullopt;
  const std::string_view value = t.substr(from, j - from);
  size_t k = from;
  while (k > 0 && (t[k - 1] == ' ' || t[k - 1] == '\t' || t[k - 1] == '\n' || t[k - 1] == '\r')) --k;
  if (k == 0 || t[k - 1] != ':') return std::nullopt;
  --k;
  while (k > 0 && (t[k - 1] == ' ' || t[k - 1] == '\t' || t[k - 1] == '\n' || t[k - 1] == '\r')) --k;
  if (k < 4 || t.substr(k - 4, 4) != "\"id\"") return std::nullopt;
  k -= 4;
  while (k > 0 && (t[k - 1] == ' ' || t[k - 1] == '\t' || t[k - 1] == '\n' || t[k - 1] == '\r')) --k;
  if (k == 0 || (t[k - 1] != ',' && t[k - 1] != '{')) return std::nullopt;
  return idValue(value);
}

// ---- numbers the parser cannot hold ----------------------------------------------------------
// A line can be valid JSON and still not parse: a number past the range of a double (1e400,
// -1e400, an integer of 400 digits). Such a line is read with those numbers as null and the places
// they stood remembered, so the request is answered under its own id with the argument named,
// instead of a parse error its client would wait out.

// Whether `t` is a JSON number whose value the parser cannot hold (text that is no number at all
// is not). Only a text with an exponent or of more digits than a double's range has can be one.
bool unholdable(std::string_view t) {
  if (t.size() < 300 && t.find_first_of("eE") == std::string_view::npos) return false;
  if (!isNumberToken(t)) return false;
  try {
    const Json value = Json::parse(t.begin(), t.end());
    return value.is_discarded();  // never: a failure throws
  } catch (const Json::out_of_range&) {
    return true;
  } catch (const Json::exception&) {
    return false;
  }
}

// The line with every unholdable number written as null, and where each stood; nothing when the
// line holds none or is no JSON for another reason too (then it is refused as before). The other
// numbers held as doubles are noted in `texts`.
std::optional<std::pair<Json, std::vector<NumberOverflow>>> readWithOverflows(std::string_view t, NumberTexts& texts) {
  struct Frame {
    bool object;
    size_t index = 0;        // of the array's current member
    std::string key;         // of the object's current member
    bool expectKey = false;  // the next string of an object is a member's name
  };
  std::vector<Frame> frames;
  std::vector<NumberOverflow> found;
  std::string fixed;
  size_t copied = 0;
  for (size_t i = 0; i < t.size();) {
    const char c = t[i];
    if (c == '"') {
      const size_t end = stringEnd(t, i);
      if (end == std::string_view::npos) return std::nullopt;
      if (!frames.empty() && frames.back().object && frames.back().expectKey) {
        const Json key = Json::parse(t.begin() + i, t.begin() + end, nullptr, /*allow_exceptions=*/false);
        if (!key.is_string()) return std::nullopt;
        frames.back().key = key.get<std::string>();
        frames.back().expectKey = false;
      }
      i = end;
    } else if (c == '{' || c == '[') {
      frames.push_back({c == '{', 0, {}, c == '{'});
      ++i;
    } else if (c == '}' || c == ']') {
      if (frames.empty()) return std::nullopt;
      frames.pop_back();
      ++i;
    } else if (c == ',') {
      if (!frames.empty()) {
        if (frames.back().object) frames.back().expectKey = true;
        else ++frames.back().index;
      }
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const size_t end = valueEnd(t, i);
      const std::string_view number = t.substr(i, end - i);
      if (unholdable(number)) {
        NumberOverflow o;
        for (const Frame& f : frames) o.path.push_back(f.object ? f.key : "[" + std::to_string(f.index) + "]");
        o.text = std::string(number);
        found.push_back(std::move(o));
        fixed.append(t.substr(copied, i - copied));
        fixed += "null";
        copied = end;
      }
      i = end;
    } else {
      ++i;
    }
  }
  if (found.empty()) return std::nullopt;
  fixed.append(t.substr(copied));
  NumberTexts fixedTexts;
  Json msg = parseKeepingNumberTexts(fixed, fixedTexts);
  if (msg.is_discarded()) return std::nullopt;
  auto read = std::make_pair(std::move(msg), std::move(found));
  // Moving the message keeps its members where they are; only the texts' owner changes.
  texts = std::move(fixedTexts);
  return read;
}

// A place as a person reads it, from step `from` of the path on: arguments.items[2].amount.
std::string placeInWords(const std::vector<std::string>& path, size_t from) {
  std::string out;
  for (size_t k = from; k < path.size(); ++k) {
    if (!out.empty() && path[k].rfind('[', 0) != 0) out += '.';
    out += path[k];
  }
  return out;
}

Json idOrNull(const std::optional<Json>& id) { return id ? *id : Json(nullptr); }

Json resultObject(const Json& id, Json result) {
  Json out = Json::object();
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  out["result"] = std::move(result);
  return out;
}

// The protocol version whose clients may send JSON-RPC batches; the others have none.
constexpr const char* kBatchingVersion = "2025-03-26";

}  // namespace

LedgerMcpServer::LedgerMcpServer(McpContext& ctx, ToolGroups groups) : ctx_(ctx), groups_(std::move(groups)) {}

std::string LedgerMcpServer::oversizedLineReply(size_t limit) { return oversizedLineReply(limit, {}, {}); }

std::string LedgerMcpServer::oversizedLineReply(size_t limit, std::string_view head, std::string_view tail) {
  std::optional<Json> id = idFromStart(head);
  if (!id) id = idAtEnd(tail);
  return errorReply(idOrNull(id), kInvalidRequest,
                    "无效请求：消息超过 " + std::to_string(limit) + " 字节的上限，没有读取");
}

std::optional<std::string> LedgerMcpServer::handleLine(std::string_view line) {
  if (!text::isValidUtf8(line))
    return errorReply(idOrNull(idFromStart(line)), kParseError, "解析错误：消息不是有效的 UTF-8 文本");
  if (nestingDepth(line) > kMaxNesting)
    return errorReply(idOrNull(idFromStart(line)), kParseError,
                      "解析错误：JSON 嵌套超过 " + std::to_string(kMaxNesting) + " 层");
  // Numbers are kept as written where the parser's double would not hold them (an id past 64 bits
  // is answered under itself, a decimal argument read exactly).
  NumberTexts texts;
  Json msg = parseKeepingNumberTexts(line, texts);
  std::optional<std::string> repaired;
  if (msg.is_discarded()) {
    repaired = withoutLoneSurrogates(line);
    if (repaired) msg = parseKeepingNumberTexts(*repaired, texts);
  }
  std::vector<NumberOverflow> overflows;
  if (msg.is_discarded()) {
    if (auto read = readWithOverflows(repaired ? std::string_view(*repaired) : line, texts)) {
      msg = std::move(read->first);
      overflows = std::move(read->second);
    }
  }
  if (msg.is_discarded()) return errorReply(nullptr, kParseError, "解析错误：不是有效的 JSON");
  if (msg.is_array()) {
    // Batches belong to the one protocol version that has them, negotiated before.
    if (negotiatedVersion_ != kBatchingVersion)
      return errorReply(nullptr, kInvalidRequest, "无效请求：这个协议版本不支持批量请求");
    if (msg.empty()) return errorReply(nullptr, kInvalidRequest, "无效请求：批量请求是空的");
    // Each member is handled as a message of its own, in order; the replies travel together and
    // notifications have none. A batch of notifications only gets no reply at all.
    Json replies = Json::array();
    size_t nextOverflow = 0;  // they come in the order of the text, so member by member
    for (size_t k = 0; k < msg.size(); ++k) {
      // Each member's own numbers that could not be read, their places from the member down.
      std::vector<NumberOverflow> own;
      const std::string member = "[" + std::to_string(k) + "]";
      for (; nextOverflow < overflows.size() && overflows[nextOverflow].path.at(0) == member; ++nextOverflow) {
        const NumberOverflow& o = overflows[nextOverflow];
        // A member that is such a number itself is no message: refused as one.
        if (o.path.size() > 1) own.push_back({std::vector<std::string>(o.path.begin() + 1, o.path.end()), o.text});
      }
      if (auto reply = handleMessage(msg[k], own, &texts)) replies.push_back(std::move(*reply));
    }
    if (replies.empty()) return std::nullopt;
    return dumpCompact(replies);
  }
  auto reply = handleMessage(msg, overflows, &texts);
  if (!reply) return std::nullopt;
  return dumpCompact(*reply);
}

void LedgerMcpServer::handleLine(std::string_view line, const std::function<void(const std::string&)>& send) {
  deferAfterWrite_ = true;
  std::optional<std::string> reply;
  try {
    reply = handleLine(line);
  } catch (...) {
    deferAfterWrite_ = false;
    runAfterWrite();
    throw;
  }
  deferAfterWrite_ = false;
  if (reply) send(*reply);
  runAfterWrite();
}

void LedgerMcpServer::runAfterWrite() {
  if (!afterWritePending_) return;
  afterWritePending_ = false;
  try {
    afterWrite_(ctx_);
  } catch (...) {
    // Recording today's asset history is a courtesy; the write itself succeeded.
  }
}

std::optional<Json> LedgerMcpServer::handleMessage(const Json& msg, const std::vector<NumberOverflow>& overflows,
                                                   const NumberTexts* texts) {
  if (!msg.is_object()) return errorObject(nullptr, kInvalidRequest, "无效请求：消息必须是 JSON 对象");
  // An id is answered exactly as it was sent, whatever number it is: one the parser holds as a
  // double (past 64 bits, or past a double's range and read as null) goes back as its own text.
  std::optional<Json> unreadId;
  for (const NumberOverflow& o : overflows)
    if (o.path == std::vector<std::string>{"id"}) unreadId = rawJson(o.text);

  const bool hasId = msg.contains("id");
  Json id = nullptr;
  if (unreadId) {
    id = *unreadId;
  } else if (hasId) {
    const Json& raw = msg["id"];
    if (!raw.is_string() && !raw.is_number())
      return errorObject(nullptr, kInvalidRequest, "无效请求：id 必须是字符串或数字");
    // A real, or an integer written -0 (held as 0), goes back as its own text.
    id = raw.is_number_float() || (raw.is_number() && raw == 0) ? rawJson(numberText(texts, raw)) : raw;
  }
  auto jsonrpc = msg.find("jsonrpc");
  if (jsonrpc == msg.end() || !jsonrpc->is_string() || jsonrpc->get<std::string>() != "2.0")
    return errorObject(id, kInvalidRequest, "无效请求：jsonrpc 必须是 \"2.0\"");

  auto methodIt = msg.find("method");
  if (methodIt == msg.end()) {
    // A response from the client; this server sends no requests, so there is nothing to match.
    if (hasId && (msg.contains("result") || msg.contains("error"))) return std::nullopt;
    return errorObject(id, kInvalidRequest, "无效请求：缺少 method");
  }
  if (!methodIt->is_string()) return errorObject(id, kInvalidRequest, "无效请求：method 必须是字符串");
  const std::string method = methodIt->get<std::string>();

  static const Json kNoParams = Json::object();
  auto paramsIt = msg.find("params");
  if (paramsIt != msg.end() && !paramsIt->is_object() && !paramsIt->is_array())
    return errorObject(id, kInvalidRequest, "无效请求：params 必须是对象或数组");
  const Json& params = paramsIt != msg.end() ? *paramsIt : kNoParams;

  if (!hasId) {
    // Notifications never get a reply, whatever they hold.
    if (method == "notifications/initialized") ready_ = true;
    return std::nullopt;
  }

  // A number that cannot be read is refused under the request's id: as any argument is refused
  // (by the tool, naming it) when it stands among a tool call's arguments, else as invalid params.
  const NumberOverflow* argument = nullptr;
  for (const NumberOverflow& o : overflows) {
    if (o.path == std::vector<std::string>{"id"}) continue;
    const bool inArguments =
        method == "tools/call" && o.path.size() > 2 && o.path[0] == "params" && o.path[1] == "arguments";
    if (!inArguments)
      return errorObject(id, kInvalidParams, "参数无效：" + numberOutOfRangeWords(placeInWords(o.path, 0), o.text));
    if (!argument) argument = &o;
  }
  argumentOverflow_ = argument;
  numberTexts_ = texts;
  struct Forget {
    const NumberOverflow*& at;
    const NumberTexts*& texts;
    ~Forget() {
      at = nullptr;
      texts = nullptr;
    }
  } forget{argumentOverflow_, numberTexts_};

  try {
    return resultObject(id, dispatch(method, params));
  } catch (const RpcError& e) {
    return errorObject(id, e.code, e.what());
  } catch (const std::exception& e) {
    return errorObject(id, kServerError, e.what());
  } catch (...) {
    return errorObject(id, kServerError, "内部错误");
  }
}

Json LedgerMcpServer::dispatch(const std::string& method, const Json& params) {
  const bool known = method == "initialize" || method == "ping" ||
                     (initialized_ && (method == "tools/list" || method == "tools/call"));
  if (!known) {
    if (!initialized_ && (method == "tools/list" || method == "tools/call"))
      throw RpcError(kMethodNotFound, "方法不存在：" + method + "（先发送 initialize）");
    throw RpcError(kMethodNotFound, "方法不存在：" + method);
  }
  if (params.is_array()) throw RpcError(kServerError, method + " 的参数必须按名字给出（一个对象）");
  if (method == "initialize") return initialize(params);
  if (method == "ping") return Json::object();
  if (method == "tools/list") return listTools();
  return callTool(params);
}

Json LedgerMcpServer::initialize(const Json& params) {
  if (initialized_)
    throw RpcError(kServerError, "已经初始化过：这个连接的 tools/list 和 tools/call 已注册");
  std::string version = kLatestProtocolVersion;
  auto v = params.find("protocolVersion");
  if (v != params.end() && v->is_string()) {
    for (const char* known : kSupportedVersions)
      if (v->get<std::string>() == known) version = known;
  }
  auto caps = params.find("capabilities");
  if (caps != params.end() && caps->is_object()) {
    auto roots = caps->find("roots");
    if (roots != caps->end() && roots->is_object()) {
      auto lc = roots->find("listChanged");
      rootsListChanged_ = lc != roots->end() && lc->is_boolean() && lc->get<bool>();
    }
  }

  // Every tool is registered before the first reply, so no list-changed notice is ever needed.
  tools_ = groups_(ctx_);
  toolIndex_.clear();
  for (size_t i = 0; i < tools_.size(); ++i) toolIndex_[tools_[i].tool.name] = i;
  initialized_ = true;
  negotiatedVersion_ = version;

  Json result = Json::object();
  result["protocolVersion"] = version;
  result["capabilities"] = Json{{"tools", Json{{"listChanged", true}}}};
  Json info = Json::object();
  info["name"] = kServerName;
  info["version"] = kServerVersion;
  result["serverInfo"] = std::move(info);
  result["instructions"] = kInstructions;
  return result;
}

Json LedgerMcpServer::listTools() const {
  // Written straight from the definitions into the reply: a session's longest reply at its start,
  // where every fresh page the writing touches is paid for.
  std::string text;
  text.reserve(48 * 1024);
  text += "{\"tools\":[";
  for (std::size_t i = 0; i < tools_.size(); ++i) {
    if (i) text += ',';
    tools_[i].tool.appendJsonText(text);
  }
  text += "]}";
  return rawJson(text);
}

Json LedgerMcpServer::callTool(const Json& params) {
  auto nameIt = params.find("name");
  if (nameIt == params.end() || !nameIt->is_string())
    throw RpcError(kServerError, "tools/call 需要工具名 name（字符串）");
  const std::string& name = nameIt->get_ref<const std::string&>();
  auto argsIt = params.find("arguments");
  const bool hasArguments = argsIt != params.end() && !argsIt->is_null();
  if (hasArguments && !argsIt->is_object()) throw RpcError(kServerError, "tools/call 的 arguments 必须是对象");

  auto found = toolIndex_.find(name);
  if (found == toolIndex_.end()) return fail("No tool registered with the name " + name);
  const ToolEntry& entry = tools_[found->second];

  return guard([&]() -> ToolResult {
    if (ctx_.stop.fired()) throw StateError(kStoppedMessage);
    // Between calls nothing holds the database: the one point where a replaced file can be let go.
    ctx_.db.closeIfReplaced();
    // The declared properties are checked before the tool reads them: a name not declared, a
    // required one missing, a value of another type, each refused in one message naming it.
    static const Json kNoArguments = Json::object();
    const Json& given = hasArguments ? *argsIt : kNoArguments;
    if (argumentOverflow_)
      throw McpArgError(numberOutOfRangeWords(placeInWords(argumentOverflow_->path, 2), argumentOverflow_->text));
    entry.tool.checkArguments(given, numberTexts_);
    const Args args = Args::over(given, numberTexts_);
    ToolResult result = entry.run(args);
    if (entry.tool.isReadOnly()) return result;
    // Read without refusing: the tool has succeeded, whatever it made of dry_run.
    const auto dryRun = args.raw().find("dry_run");
    const bool wasDryRun = dryRun != args.raw().end() && dryRun->is_boolean() && dryRun->get<bool>();
    if (!wasDryRun && afterWrite_) {
      afterWritePending_ = true;
      if (!deferAfterWrite_) runAfterWrite();
    }
    return result;
  }, name);
}

}  // namespace vellumar::mcp
