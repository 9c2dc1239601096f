/*
 * Captures today's asset history on the server's own database connection after each real write.
 */
#include "mcp/server/after_write.h"

#include "features/asset_history/data/asset_history_repository.h"

namespace vellumar::mcp {

// A fresh repository per call; any exception reaches runAfterWrite, which ignores it.
void recordAssetHistory(McpContext& ctx) { AssetHistoryRepository(ctx.db.get()).captureAll(); }

}  // namespace vellumar::mcp
