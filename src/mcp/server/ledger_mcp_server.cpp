#include "mcp/server/ledger_mcp_server.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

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

std::optional<unsigned> hexUnit(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
  }
  return v;
}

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
    const auto unit = hexUnit(text, i + 2);
    if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
      out.append(text.substr(i, 2));  // the digits follow as plain characters
      ++i;
      continue;
    }
    if (*unit <= 0xDBFF && i + 12 <= text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
      const auto low = hexUnit(text, i + 8);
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

std::string LedgerMcpServer::oversizedLineReply(size_t limit) {
  return errorReply(nullptr, kInvalidRequest,
                    "Invalid Request: message longer than " + std::to_string(limit) + " bytes");
}

std::optional<std::string> LedgerMcpServer::handleLine(std::string_view line) {
  if (!text::isValidUtf8(line)) return errorReply(nullptr, kParseError, "Parse error: invalid UTF-8");
  if (nestingDepth(line) > kMaxNesting)
    return errorReply(nullptr, kParseError,
                      "Parse error: nested deeper than " + std::to_string(kMaxNesting) + " levels");
  Json msg = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  if (msg.is_discarded()) {
    if (const auto repaired = withoutLoneSurrogates(line))
      msg = Json::parse(repaired->begin(), repaired->end(), nullptr, /*allow_exceptions=*/false);
  }
  if (msg.is_discarded()) return errorReply(nullptr, kParseError, "Parse error: invalid JSON");
  if (msg.is_array()) {
    // Batches belong to the one protocol version that has them, negotiated before.
    if (negotiatedVersion_ != kBatchingVersion)
      return errorReply(nullptr, kInvalidRequest, "Invalid Request: batches are not supported");
    if (msg.empty()) return errorReply(nullptr, kInvalidRequest, "Invalid Request: empty batch");
    // Each member is handled as a message of its own, in order; the replies travel together and
    // notifications have none. A batch of notifications only gets no reply at all.
    Json replies = Json::array();
    for (const Json& member : msg) {
      if (auto reply = handleMessage(member)) replies.push_back(std::move(*reply));
    }
    if (replies.empty()) return std::nullopt;
    return dumpCompact(replies);
  }
  auto reply = handleMessage(msg);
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

std::optional<Json> LedgerMcpServer::handleMessage(const Json& msg) {
  if (!msg.is_object()) return errorObject(nullptr, kInvalidRequest, "Invalid Request: not an object");

  const bool hasId = msg.contains("id");
  Json id = nullptr;
  if (hasId) {
    const Json& raw = msg["id"];
    if (!raw.is_string() && !raw.is_number())
      return errorObject(nullptr, kInvalidRequest, "Invalid Request: id must be a string or a number");
    id = raw;
  }
  auto jsonrpc = msg.find("jsonrpc");
  if (jsonrpc == msg.end() || !jsonrpc->is_string() || jsonrpc->get<std::string>() != "2.0")
    return errorObject(id, kInvalidRequest, "Invalid Request: jsonrpc must be \"2.0\"");

  auto methodIt = msg.find("method");
  if (methodIt == msg.end()) {
    // A response from the client; this server sends no requests, so there is nothing to match.
    if (hasId && (msg.contains("result") || msg.contains("error"))) return std::nullopt;
    return errorObject(id, kInvalidRequest, "Invalid Request: no method");
  }
  if (!methodIt->is_string()) return errorObject(id, kInvalidRequest, "Invalid Request: method must be a string");
  const std::string method = methodIt->get<std::string>();

  static const Json kNoParams = Json::object();
  auto paramsIt = msg.find("params");
  if (paramsIt != msg.end() && !paramsIt->is_object() && !paramsIt->is_array())
    return errorObject(id, kInvalidRequest, "Invalid Request: params must be an object or an array");
  const Json& params = paramsIt != msg.end() ? *paramsIt : kNoParams;

  if (!hasId) {
    // Notifications never get a reply, whatever they hold.
    if (method == "notifications/initialized") ready_ = true;
    return std::nullopt;
  }

  try {
    return resultObject(id, dispatch(method, params));
  } catch (const RpcError& e) {
    return errorObject(id, e.code, e.what());
  } catch (const std::exception& e) {
    return errorObject(id, kServerError, e.what());
  } catch (...) {
    return errorObject(id, kServerError, "Internal error");
  }
}

Json LedgerMcpServer::dispatch(const std::string& method, const Json& params) {
  const bool known = method == "initialize" || method == "ping" ||
                     (initialized_ && (method == "tools/list" || method == "tools/call"));
  if (!known) throw RpcError(kMethodNotFound, "Method not found: " + method);
  if (params.is_array())
    throw RpcError(kServerError, "Parameters of \"" + method + "\" must be given by name (an object)");
  if (method == "initialize") return initialize(params);
  if (method == "ping") return Json::object();
  if (method == "tools/list") return listTools();
  return callTool(params);
}

Json LedgerMcpServer::initialize(const Json& params) {
  if (initialized_)
    throw RpcError(kServerError, "Already initialized: tools/list and tools/call are registered on this connection");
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
    throw RpcError(kServerError, "tools/call needs the tool's name as a string");
  const std::string& name = nameIt->get_ref<const std::string&>();
  auto argsIt = params.find("arguments");
  const bool hasArguments = argsIt != params.end() && !argsIt->is_null();
  if (hasArguments && !argsIt->is_object()) throw RpcError(kServerError, "tools/call arguments must be an object");

  auto found = toolIndex_.find(name);
  if (found == toolIndex_.end()) return fail("No tool registered with the name " + name);
  const ToolEntry& entry = tools_[found->second];

  return guard([&]() -> ToolResult {
    if (ctx_.stop.fired()) throw StateError(kStoppedMessage);
    // Between calls nothing holds the database: the one point where a replaced file can be let go.
    ctx_.db.closeIfReplaced();
    const Args args(hasArguments ? *argsIt : Json::object());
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
