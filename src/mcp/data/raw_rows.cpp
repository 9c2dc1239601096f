#include "mcp/data/raw_rows.h"

#include <algorithm>
#include <cmath>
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

namespace {

// One stored value as ok() writes it: blobs as Base64 text, reals that JSON cannot hold as their
// names, finite reals as the JSON library writes them.
void appendValue(std::string& out, sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
      out += std::to_string(sqlite3_column_int64(stmt, col));
      break;
    case SQLITE_FLOAT: {
      const double d = sqlite3_column_double(stmt, col);
      if (std::isnan(d)) out += "\"NaN\"";
      else if (std::isinf(d)) out += d > 0 ? "\"Infinity\"" : "\"-Infinity\"";
      else out += Json(d).dump();
      break;
    }
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      appendJsonString(out, std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, col))));
      break;
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, col));
      const int n = sqlite3_column_bytes(stmt, col);
      appendJsonString(out, base64(std::vector<unsigned char>(p, p + n)));
      break;
    }
    default:
      out += "null";
  }
}

}  // namespace

ToolResult okRows(db::Database& db, std::string_view sql, const std::vector<db::Value>& params, bool reversed) {
  auto st = db.prepare(sql);
  for (size_t i = 0; i < params.size(); ++i) st.bind(static_cast<int>(i) + 1, params[i]);
  sqlite3_stmt* h = st.handle();
  const int columns = sqlite3_column_count(h);
  // The keys once: each written as it will stand in every row. A name used twice follows the
  // JSON path, where the later column's value takes the earlier one's place.
  std::vector<std::string> keys;
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(h, i);
    std::string key;
    appendJsonString(key, name ? name : "");
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
      Json rows = rawRows(db, sql, params);
      if (reversed) std::reverse(rows.begin(), rows.end());
      return ok(rows);
    }
    keys.push_back(std::move(key));
  }
  std::vector<std::string> rows;
  while (st.step()) {
    std::string row = "{";
    for (int i = 0; i < columns; ++i) {
      if (i) row += ',';
      row += keys[static_cast<size_t>(i)];
      row += ':';
      appendValue(row, h, i);
    }
    row += '}';
    rows.push_back(std::move(row));
  }
  if (reversed) std::reverse(rows.begin(), rows.end());
  std::size_t size = 2;
  for (const auto& r : rows) size += r.size() + 1;
  std::string text;
  text.reserve(size);
  text += '[';
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) text += ',';
    text += rows[i];
  }
  text += ']';
  return okListText(std::move(text));
}

Ledger requireLedger(db::Database& db, int64_t id) {
  auto ledger = db::selectOne<Ledger>(db, "WHERE \"id\" = ?", id);
  if (!ledger) throw McpArgError("账本不存在：id=" + std::to_string(id));
  return *ledger;
}

}  // namespace vellumar::mcp
