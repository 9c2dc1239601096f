#pragma once
// The third tool group: agents record, change and delete transactions and set balances, each
// through the write guard and the same repositories as the window. It also holds the argument
// routines every write group shares: currencies, accounts of a ledger, the optional ledger check.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/sqlite.h"
#include "core/db/tables/all.h"
#include "mcp/server/mcp_context.h"
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

// add_transaction, update_transaction, delete_transaction, set_account_balance.
std::vector<ToolEntry> txWriteTools(McpContext& ctx);

// ---- argument routines shared by the write tool groups ---------------------------------------------

// A currency code: absent counts as "CNY"; trimmed and upper-cased; an empty code is refused
// ("币种不能为空"), and so is anything that is then no currency code (kCurrencyCodeMessage).
std::string normCurrency(const std::optional<std::string>& value);

// normCurrency, and for any code but "CNY" a row of fx_rates must exist (the rate itself is not
// used). Reads only.
std::string checkCurrency(db::Database& db, const std::optional<std::string>& value);

// The account a tool changes (its account_id argument); with the tool's optional ledger_id
// argument, it must belong to that ledger. `prefix` starts the refusal texts. The accounts a
// write names as references are the repositories' to check.
Account requireAccount(db::Database& db, int64_t id, std::optional<int64_t> ledgerId = std::nullopt,
                       const std::string& prefix = "");

// The optional `ledger_id` property of tools that change one account.
ToolProp ledgerCheckProp();

// The currency of the ledger's account, as a code; nothing without an account or for one that is
// not there or another ledger's.
std::optional<std::string> currencyOf(db::Database& db, std::optional<int64_t> accountId, int64_t ledgerId);

}  // namespace vellumar::mcp
