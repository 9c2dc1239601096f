#pragma once
// Every tool of the server, group by group in their fixed order.
#include <vector>

#include "mcp/server/mcp_context.h"
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

std::vector<ToolEntry> allToolGroups(McpContext& ctx);

}  // namespace vellumar::mcp
