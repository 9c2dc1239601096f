#pragma once
// The first tool group: tools that read the ledger and never change it.
#include <vector>

#include "mcp/server/mcp_context.h"
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

std::vector<ToolEntry> readTools(McpContext& ctx);

}  // namespace vellumar::mcp
