#include "mcp/data/raw_rows.h"

#include <string>

#include "core/db/table.h"
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

namespace {

Json columnValue(sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
      return Json(static_cast<int64_t>(sqlite3_column_int64(stmt, col)));
    case SQLITE_FLOAT:
      return Json(sqlite3_column_double(stmt, col));
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      return Json(std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, col))));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, col));
      const int n = sqlite3_column_bytes(stmt, col);
      return Json::binary(std::vector<std::uint8_t>(p, p + n));
    }
    default:
      return Json(nullptr);
  }
}

}  // namespace

Json rowObject(sqlite3_stmt* stmt) {
  Json row = Json::object();
  const int columns = sqlite3_column_count(stmt);
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    row[name ? name : ""] = columnValue(stmt, i);
  }
  return row;
}

Json pickAs(const Json& row, std::initializer_list<std::pair<const char*, const char*>> namesAndColumns) {
  Json out = Json::object();
  for (const auto& [name, column] : namesAndColumns) {
    auto it = row.find(column);
    out[name] = it == row.end() ? Json(nullptr) : *it;
  }
  return out;
}

Json rawRows(db::Database& db, std::string_view sql, const std::vector<db::Value>& params) {
  auto st = db.prepare(sql);
  for (size_t i = 0; i < params.size(); ++i) st.bind(static_cast<int>(i) + 1, params[i]);
  Json rows = Json::array();
  while (st.step()) rows.push_back(rowObject(st.handle()));
  return rows;
}

Ledger requireLedger(db::Database& db, int64_t id) {
  auto ledger = db::selectOne<Ledger>(db, "WHERE \"id\" = ?", id);
  if (!ledger) throw McpArgError("账本不存在：id=" + std::to_string(id));
  return *ledger;
}

}  // namespace vellumar::mcp
