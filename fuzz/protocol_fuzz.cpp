// Bytes on the server's standard input: the framer splits them into lines, the server answers each
// line. Nothing crashes, and every reply is one JSON-RPC message (or a batch of them).
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mcp/server/ledger_mcp_server.h"
#include "mcp/server/line_framer.h"

using namespace vellumar::mcp;

namespace {

// A tool that reads every kind of argument, so arbitrary arguments reach the tool kit's readers.
std::vector<ToolEntry> echoTools(McpContext&) {
  ToolEntry echo{ToolDef{"echo", "reads every kind of argument", Json::object(), {}, readOnly()},
                 [](const Args& args) -> ToolResult {
                   Json out = Json::object();
                   out["i"] = args.optInt("i").value_or(0);
                   out["s"] = args.optStr("s").value_or("");
                   out["b"] = args.optBool("b", false);
                   if (auto d = args.optDecimal("d")) out["d"] = jsonOf(*d);
                   if (auto t = args.optDate("t")) out["t"] = jsonOf(*t);
                   out["l"] = args.strList().size();
                   out["p"] = args.anyList().size();
                   if (auto m = args.optMap()) out["m"] = m->size();
                   return ok(out);
                 }};
  return {echo};
}

void checkReply(const std::string& reply) {
  const Json parsed = Json::parse(reply, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !(parsed.is_object() || (parsed.is_array() && !parsed.empty()))) __builtin_trap();
  if (reply.find('\n') != std::string::npos) __builtin_trap();  // one line per message
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static McpContext ctx("/nonexistent-fuzz-folder/ledger.sqlite");  // never opened by these tools
  LedgerMcpServer server(ctx, echoTools);
  LineFramer framer(4096, {[&](std::string_view line) {
                             if (auto reply = server.handleLine(line)) checkReply(*reply);
                           },
                           [] { checkReply(LedgerMcpServer::oversizedLineReply(4096)); }});
  // Most inputs start by negotiating the version that has batches, so batches are reached too.
  if (size > 0 && data[0] % 2 == 0)
    server.handleLine(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})");
  framer.feed(std::string_view(reinterpret_cast<const char*>(data), size));
  framer.finish();
  return 0;
}
