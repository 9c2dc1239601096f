#pragma once
// What the server does after every real (not dry-run) write of an agent: record today's asset
// history of every ledger on the server's own database.
#include "mcp/server/mcp_context.h"

namespace vellumar::mcp {

void recordAssetHistory(McpContext& ctx);

}  // namespace vellumar::mcp
