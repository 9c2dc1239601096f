#pragma once
// The fourth tool group: agents create and describe accounts, move holdings and create account
// groups, each through the write guard and the window's repositories. update_account never touches
// a balance, update_position recomputes it from quantity and latest price, set_account_balance
// (with the transaction tools) replaces it.
#include <optional>
#include <string>
#include <vector>

#include "core/model/enums.h"
#include "core/money/decimal.h"
#include "mcp/server/mcp_context.h"
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

// create_account, update_account, update_position, create_account_group.
std::vector<ToolEntry> accountWriteTools(McpContext& ctx);

// A decimal as it is stored: its plain text without trailing zeros or point (1.50 → "1.5",
// 100 → "100"); none stays none.
std::optional<std::string> decText(const std::optional<Decimal>& value);

// The account kind whose value name is exactly `value`; otherwise the refusal names `field` and
// lists the six names.
AccountKind kindOf(const std::string& value, const std::string& field);

}  // namespace vellumar::mcp
