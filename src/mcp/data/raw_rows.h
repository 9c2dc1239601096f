#pragma once
// What the read tools share: rows of a SELECT on the server's own database as agents read them
// (column name to stored value, no row limit), and the ledger a tool is asked about.
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <string_view>
#include <vector>

#include "core/db/sqlite.h"
#include "core/db/tables/ledgers.h"
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

// The current result row of `stmt` as an object: column names in column order, values as stored
// (integer, real, text, null; a blob as a JSON binary value, which results send as Base64). A name
// that occurs more than once keeps its first position and the value of its last column.
nlohmann::ordered_json rowObject(sqlite3_stmt* stmt);

// The named columns of a raw row, in the given order, each under its new name:
//   pickAs(row, {{"id", "id"}, {"session_title", "title"}})  →  {"id": row["id"], "session_title": row["title"]}
nlohmann::ordered_json pickAs(const nlohmann::ordered_json& row,
                              std::initializer_list<std::pair<const char*, const char*>> namesAndColumns);

// Every row of the statement, with `params` bound to its placeholders in order.
nlohmann::ordered_json rawRows(db::Database& db, std::string_view sql, const std::vector<db::Value>& params = {});

// The tool result ok(rawRows(…)) gives (the rows in reverse order when `reversed`), its JSON
// text written straight from the statement: no JSON value is built for the rows.
ToolResult okRows(db::Database& db, std::string_view sql, const std::vector<db::Value>& params = {},
                  bool reversed = false);

// The ledger of that id, or the refusal "账本不存在：id=" and the id.
Ledger requireLedger(db::Database& db, int64_t id);

}  // namespace vellumar::mcp
