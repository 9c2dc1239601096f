#pragma once
// The seventh tool group: agents read the advice archive, file a reply they produced as a new
// session, continue a session, and rate, decide, rename or delete one. Action items come here only
// from the checklist lines of a reply; the action tools change them one by one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mcp/server/mcp_context.h"
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

// list_advice, get_advice, add_advice, add_advice_message, update_advice, delete_advice.
std::vector<ToolEntry> adviceTools(McpContext& ctx);

// ---- argument checks shared with the diary tools -----------------------------------------------

// Refuses a title longer than 80 UTF-16 code units once trimmed: "标题不能超过 80 字".
void rejectLongTitle(const std::optional<std::string>& title);

}  // namespace vellumar::mcp
