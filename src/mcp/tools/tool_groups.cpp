#include "mcp/tools/tool_groups.h"

#include "mcp/tools/account_write_tools.h"
#include "mcp/tools/advice_tools.h"
#include "mcp/tools/guard_tools.h"
#include "mcp/tools/memo_tools.h"
#include "mcp/tools/misc_write_tools.h"
#include "mcp/tools/read_tools.h"
#include "mcp/tools/trade_read_tools.h"
#include "mcp/tools/tx_write_tools.h"

namespace vellumar::mcp {

namespace {

void append(std::vector<ToolEntry>& all, std::vector<ToolEntry> group) {
  for (auto& e : group) all.push_back(std::move(e));
}

}  // namespace

std::vector<ToolEntry> allToolGroups(McpContext& ctx) {
  std::vector<ToolEntry> all;
  // The order is fixed and visible to agents in tools/list; each group joins at its own place.
  append(all, readTools(ctx));          // 1. schema, query, list_accounts … list_asset_history
  append(all, tradeReadTools(ctx));     // 2. list_trades, check_stops, list_actions
  append(all, txWriteTools(ctx));       // 3. add_transaction … set_account_balance
  append(all, accountWriteTools(ctx));  // 4. create_account … create_account_group
  append(all, miscWriteTools(ctx));     // 5. add_trade … update_fx_rate
  append(all, memoTools(ctx));    // 6. list_memos, add_memo, update_memo, delete_memo
  append(all, adviceTools(ctx));  // 7. list_advice … delete_advice
  append(all, guardTools(ctx));  // 8. list_audit, list_backups, rollback_backup
  return all;
}

}  // namespace vellumar::mcp
