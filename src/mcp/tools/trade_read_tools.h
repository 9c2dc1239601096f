#pragma once
// The second tool group: the trade journal, the stop check of open positions, and the action items
// of advice sessions. All three read only.
#include <vector>

#include "mcp/server/mcp_context.h"
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

std::vector<ToolEntry> tradeReadTools(McpContext& ctx);

}  // namespace vellumar::mcp
