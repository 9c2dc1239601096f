#include "mcp/tools/tool_groups.h"

#include "mcp/tools/advice_tools.h"
#include "mcp/tools/guard_tools.h"
#include "mcp/tools/memo_tools.h"
#include "mcp/tools/read_tools.h"
#include "mcp/tools/trade_read_tools.h"

namespace vellumar::mcp {

namespace {

void append(std::vector<ToolEntry>& all, std::vector<ToolEntry> group) {
  for (auto& e : group) all.push_back(std::move(e));
}

}  // namespace

std::vector<ToolEntry> allToolGroups(McpContext& ctx) {
  std::vector<ToolEntry> all;
  // The order is fixed and visible to agents in tools/list; each group joins at its own place.
  append(all, readTools(ctx));       // 1. schema, query, list_accounts … list_asset_history
  append(all, tradeReadTools(ctx));  // 2. list_trades, check_stops, list_actions
  // 3. txWriteTools
  // 4. accountWriteTools
  // 5. miscWriteTools
  append(all, memoTools(ctx));    // 6. list_memos, add_memo, update_memo, delete_memo
  append(all, adviceTools(ctx));  // 7. list_advice … delete_advice
  append(all, guardTools(ctx));  // 8. list_audit, list_backups, rollback_backup
  return all;
}

}  // namespace vellumar::mcp
