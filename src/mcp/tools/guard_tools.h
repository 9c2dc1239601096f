#pragma once
// The last tool group: what agents have written (list_audit), the backups taken before each write
// (list_backups), and the rollback to one of them (rollback_backup), which stages the backup as the
// ledger's pending restore and ends this server process a second later.
#include <vector>

#include "mcp/server/mcp_context.h"
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

std::vector<ToolEntry> guardTools(McpContext& ctx);

}  // namespace vellumar::mcp
