#pragma once
// The server object: identity, instructions, the tool table, and the JSON-RPC 2.0 handling of one
// incoming line at a time. It does no I/O itself; the transport feeds it lines and writes replies.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/server/mcp_context.h"
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

extern const char* const kServerName;
extern const char* const kServerVersion;
extern const char* const kInstructions;
extern const char* const kLatestProtocolVersion;
extern const char* const kStoppedMessage;

// A number of a request that the JSON parser cannot hold (1e400), read as null: where it stood
// (member names, and array positions as "[n]") and its text.
struct NumberOverflow {
  std::vector<std::string> path;
  std::string text;
};

using ToolGroups = std::function<std::vector<ToolEntry>(McpContext&)>;

class LedgerMcpServer {
 public:
  // `groups` gives every tool entry in registration order (allToolGroups in the real server).
  LedgerMcpServer(McpContext& ctx, ToolGroups groups);

  // Handles one line; gives the reply line (compact JSON, no newline) or nothing for notifications.
  // After a client negotiated protocol version 2025-03-26 a line may hold a JSON-RPC batch (an
  // array of messages), answered by one array of the replies; other versions have no batches.
  std::optional<std::string> handleLine(std::string_view line);

  // The same, handing the reply (when there is one) to `send` before the after-write hook runs:
  // the agent has its answer while today's asset history is recorded.
  void handleLine(std::string_view line, const std::function<void(const std::string&)>& send);

  // The reply to a line that was too long to be read; with the line's first and last bytes it
  // answers under the request's id when one of them shows it.
  static std::string oversizedLineReply(size_t limit);
  static std::string oversizedLineReply(size_t limit, std::string_view head, std::string_view tail);

  // Runs after every successful call of a tool not marked read-only, unless it was a dry run.
  // Its failures are ignored.
  void setAfterWrite(std::function<void(McpContext&)> hook) { afterWrite_ = std::move(hook); }

  bool initialized() const { return initialized_; }
  bool ready() const { return ready_; }

 private:
  // `overflows`: the message's numbers read as null because they cannot be held, their paths
  // starting at the message.
  // `texts`: the message's numbers held as doubles, as they were written.
  std::optional<Json> handleMessage(const Json& message, const std::vector<NumberOverflow>& overflows = {},
                                    const NumberTexts* texts = nullptr);
  Json dispatch(const std::string& method, const Json& params);
  Json initialize(const Json& params);
  Json listTools() const;
  Json callTool(const Json& params);

  McpContext& ctx_;
  ToolGroups groups_;
  bool initialized_ = false;
  bool ready_ = false;
  bool rootsListChanged_ = false;
  std::string negotiatedVersion_;  // of the first initialize
  std::vector<ToolEntry> tools_;             // registration order
  std::map<std::string, size_t> toolIndex_;  // name → position in tools_
  std::function<void(McpContext&)> afterWrite_;
  bool deferAfterWrite_ = false;   // set while a line is handled for the sending overload
  bool afterWritePending_ = false;
  const NumberOverflow* argumentOverflow_ = nullptr;  // of the tools/call being handled
  const NumberTexts* numberTexts_ = nullptr;          // of the message being handled
  void runAfterWrite();
};

}  // namespace vellumar::mcp
