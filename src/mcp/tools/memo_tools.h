#pragma once
// The sixth tool group: agents read and keep the investment diary, through the same repository as
// the diary page, so its checks hold behind the tools' own.
#include <vector>

#include "mcp/server/mcp_context.h"
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

// list_memos, add_memo, update_memo, delete_memo.
std::vector<ToolEntry> memoTools(McpContext& ctx);

}  // namespace vellumar::mcp
