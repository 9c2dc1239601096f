#pragma once
// What the read tools share: rows of a SELECT on the server's own database as agents read them
// (column name to stored value, no row limit), and the ledger a tool is asked about.
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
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

// A column of stored JSON text that a reply carries as JSON under a key of its own, after the
// row's other columns: the stored text when it is valid JSON, null when it is not (or is no text).
struct JsonColumn {
  std::string column;
  std::string key;
};

// The tool result ok(rawRows(…)) gives (the rows in reverse order when `reversed`), its JSON
// text written straight from the statement: no JSON value is built for the rows. With `json`,
// that column is carried as JSON as JsonColumn says.
ToolResult okRows(db::Database& db, std::string_view sql, const std::vector<db::Value>& params = {},
                  bool reversed = false, const std::optional<JsonColumn>& json = std::nullopt);

// Rows of a statement written one at a time as a list result's text holds them (what okRows
// sends), for a tool that picks which rows go out after reading them all:
//   RowsText rows(st.handle());
//   if (rows.repeatsNames()) …the JSON path (rawRows)…
//   while (st.step()) rows.add();
//   return rows.result(std::vector<size_t>{2, 0});   // the third row read, then the first
class RowsText {
 public:
  explicit RowsText(sqlite3_stmt* stmt, std::optional<JsonColumn> json = std::nullopt);
  // Whether two result columns have the same name (this writer then does not apply).
  bool repeatsNames() const { return repeatsNames_; }
  // Writes the statement's current row.
  void add();
  std::size_t size() const { return ends_.size(); }
  // The result of the rows at these positions (in the order they were added), in this order.
  ToolResult result(const std::vector<std::size_t>& order) const;
  ToolResult result(bool reversed = false) const;

 private:
  sqlite3_stmt* stmt_;
  std::optional<JsonColumn> json_;
  bool utf8_ = false;  // the file stores its text as UTF-8: read where it lies
  int columns_ = 0;
  int jsonColumn_ = -1;
  bool repeatsNames_ = false;
  std::vector<std::string> keyTexts_;
  std::string jsonKeyText_;
  // The rows' texts, one after another: bytes not zeroed first (a row makes room for its longest
  // form, then keeps what it wrote), grown by doubling.
  struct Body {
    std::unique_ptr<char[]> bytes;
    std::size_t used = 0;
    std::size_t size = 0;
    char* room(std::size_t n);
    void append(std::string_view text) { std::memcpy(room(text.size()), text.data(), text.size()), used += text.size(); }
  };
  Body body_;
  std::vector<std::size_t> ends_;  // where each row's text ends in body_
  std::string scratch_;
  // The current row's values while it is written (kWritten: in `written`, as the text holds it).
  static constexpr int kWritten = -1;
  struct Cell {
    int kind = 0;  // SQLite's type of the value, or kWritten
    int64_t integer = 0;
    std::string_view text;
    std::string written;
  };
  std::vector<Cell> cells_;
};

// The ledger of that id, or the refusal "账本不存在：id=" and the id.
Ledger requireLedger(db::Database& db, int64_t id);
// The same check when only the id is needed: the ledger's row is not read.
int64_t requireLedgerId(db::Database& db, int64_t id);

}  // namespace vellumar::mcp
