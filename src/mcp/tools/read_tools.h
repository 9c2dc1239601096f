#pragma once
// The first tool group: tools that read the ledger and never change it.
#include <string>
#include <vector>

#include "features/asset_history/domain/net_worth.h"
#include "mcp/server/mcp_context.h"
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

std::vector<ToolEntry> readTools(McpContext& ctx);

// The JSON text of a net worth exactly as dumpCompact(nw.toJson()) writes it, written straight
// from the result (net_worth's reply, asked for often, builds no JSON value on the way).
std::string netWorthText(const NetWorth& nw);
// net_worth's result for it: okObjectText(netWorthText(nw)), its text item written as the text is.
ToolResult netWorthResult(const NetWorth& nw);

}  // namespace vellumar::mcp
