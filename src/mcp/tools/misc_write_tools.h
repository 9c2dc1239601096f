#pragma once
// The fifth tool group: agents record an investment trade (moving its linked cash and position
// accounts in the same transaction), keep the action items of an advice session, and set an
// exchange rate by hand; every tool writes through the write guard.
#include <vector>

#include "mcp/server/mcp_context.h"
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

// add_trade, add_action, update_action, delete_action, update_fx_rate.
std::vector<ToolEntry> miscWriteTools(McpContext& ctx);

}  // namespace vellumar::mcp
