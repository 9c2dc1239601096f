#pragma once
// The first tool group: tools that read the ledger and never change it.
#include <string>
#include <vector>

#include "features/asset_history/domain/net_worth.h"
#include "mcp/server/mcp_context.h"
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

std::vector<ToolEntry> readTools(McpContext& ctx);

// The statements list_asset_history runs, in one read transaction: whether the ledger exists
// (bound to its id), then its latest days in a range, with each day's stored accounts when asked
// (bound to the ledger id, from, to and limit).
struct AssetHistoryStatements {
  static constexpr const char* ledger = "SELECT 1 FROM \"ledgers\" WHERE \"id\" = ?";
  static constexpr const char* days =
      "SELECT day, base_currency, assets_minor, liabilities_minor, net_minor, missing_fx FROM asset_daily "
      "WHERE ledger_id = ? AND day >= ? AND day <= ? ORDER BY day DESC LIMIT ?";
  static constexpr const char* daysWithAccounts =
      "SELECT day, base_currency, assets_minor, liabilities_minor, net_minor, missing_fx, accounts_json FROM asset_daily "
      "WHERE ledger_id = ? AND day >= ? AND day <= ? ORDER BY day DESC LIMIT ?";
};

// The JSON text of a net worth exactly as dumpCompact(nw.toJson()) writes it, written straight
// from the result (net_worth's reply, asked for often, builds no JSON value on the way).
std::string netWorthText(const NetWorth& nw);
// net_worth's result for it: okObjectText(netWorthText(nw)), its text item written as the text is.
ToolResult netWorthResult(const NetWorth& nw);

}  // namespace vellumar::mcp
