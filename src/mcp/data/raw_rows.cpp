#include "mcp/data/raw_rows.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "core/db/table.h"
#include "core/utils/text.h"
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

// Whether the text is valid UTF-8 with no byte that a JSON string escapes.
bool isPlain(std::string_view text) {
  const char* s = text.data();
  const std::size_t n = text.size();
  uint64_t highs = 0;
  std::size_t i = 0;
  // Eight bytes at a time (the bit tests of the reply's writer), then the rest one by one.
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    const uint64_t quote = w ^ (ones * '"'), slash = w ^ (ones * '\\');
    const uint64_t special = ((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((slash - ones) & ~slash);
    if (special & high) return false;
    highs |= w & high;
  }
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\') return false;
    highs |= c & 0x80;
  }
  return highs == 0 || text::isValidUtf8(text);
}

// One stored value as ok() writes it (blobs as Base64 text, reals that JSON cannot hold as their
// names, finite reals as the JSON library writes them), escaped once more as the reply's text
// carries it. `scratch` is working space.
void appendValueInText(std::string& out, std::string& scratch, sqlite3_stmt* stmt, int col) {
  scratch.clear();
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER: {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(stmt, col)).ptr;
      out.append(digits, end);
      return;
    }
    case SQLITE_FLOAT: {
      const double d = sqlite3_column_double(stmt, col);
      if (std::isnan(d)) scratch = "\"NaN\"";
      else if (std::isinf(d)) scratch = d > 0 ? "\"Infinity\"" : "\"-Infinity\"";
      else scratch = Json(d).dump();
      break;
    }
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      const std::string_view text(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
      appendJsonString(scratch, text);
      break;
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, col));
      const int n = sqlite3_column_bytes(stmt, col);
      appendJsonString(scratch, base64(std::vector<unsigned char>(p, p + n)));
      break;
    }
    default:
      out += "null";
      return;
  }
  appendEscapedText(out, scratch);
}

// Column `col` (none when negative) as a JSON column carries it, escaped as the reply's text
// holds it. The stored text is passed on as it is when it is valid JSON, never decoded into a value
// and written again.
void appendStoredJsonInText(std::string& out, sqlite3_stmt* stmt, int col) {
  if (col < 0 || sqlite3_column_type(stmt, col) != SQLITE_TEXT) {
    out += "null";
    return;
  }
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  std::string_view stored(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
  // A byte-order mark is no part of the JSON (decoding passes over it).
  if (stored.substr(0, 3) == "\xEF\xBB\xBF") stored.remove_prefix(3);
  // The same test as decoding it would make (so 1e400, which no double holds, is damage too).
  if (!Json::accept(stored)) {
    out += "null";
    return;
  }
  appendEscapedText(out, stored);
}

// The value `stored` of a JSON column as a reply carries it (see JsonColumn).
Json storedJsonValue(const Json& stored) {
  if (!stored.is_string()) return Json(nullptr);
  Json value = Json::parse(stored.get_ref<const std::string&>(), nullptr, /*allow_exceptions=*/false);
  return value.is_discarded() ? Json(nullptr) : value;
}

// The rows of rawRows with the JSON column carried as JsonColumn says.
Json rowsWithJson(Json rows, const JsonColumn& json) {
  for (Json& row : rows) {
    const auto stored = row.find(json.column);
    Json value = stored == row.end() ? Json(nullptr) : storedJsonValue(*stored);
    if (stored != row.end()) row.erase(stored);
    row[json.key] = std::move(value);
  }
  return rows;
}

// Whether the file stores its text as UTF-8 (a ledger made by hand may store UTF-16).
bool storesUtf8(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  bool utf8 = false;
  if (db && sqlite3_prepare_v2(db, "PRAGMA encoding", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    utf8 = name && std::string_view(name) == "UTF-8";
  }
  sqlite3_finalize(st);
  return utf8;
}

}  // namespace

RowsText::RowsText(sqlite3_stmt* stmt, std::optional<JsonColumn> json)
    : stmt_(stmt), json_(std::move(json)), utf8_(storesUtf8(sqlite3_db_handle(stmt))) {
  columns_ = sqlite3_column_count(stmt);
  cells_.resize(static_cast<std::size_t>(columns_));
  // The keys once: each written as it will stand in every row of the reply's text.
  std::vector<std::string> keys;
  for (int i = 0; i < columns_; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    std::string key;
    appendJsonString(key, name ? name : "");
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) repeatsNames_ = true;
    if (json_ && jsonColumn_ < 0 && name && json_->column == name) jsonColumn_ = i;
    std::string keyText;
    appendEscapedText(keyText, key);
    keyText += ':';
    keys.push_back(std::move(key));
    keyTexts_.push_back(std::move(keyText));
  }
  if (json_) {
    std::string key;
    appendJsonString(key, json_->key);
    appendEscapedText(jsonKeyText_, key);
    jsonKeyText_ += ':';
  }
}

void RowsText::add() {
  // First what each value needs, then the row written in place in one go: most values are integers
  // and texts that need no escaping, copied without a check of room each.
  std::size_t need = 2 + static_cast<std::size_t>(columns_);
  for (int i = 0; i < columns_; ++i) {
    if (i == jsonColumn_) continue;
    Cell& c = cells_[static_cast<std::size_t>(i)];
    need += keyTexts_[static_cast<std::size_t>(i)].size();
    // The column's value once, then read as it is: the value calls skip the statement's checks
    // that each column call repeats (fine here: one thread uses the connection at a time).
    sqlite3_value* value = sqlite3_column_value(stmt_, i);
    c.kind = sqlite3_value_type(value);
    if (c.kind == SQLITE_INTEGER) {
      c.integer = sqlite3_value_int64(value);
      need += 20;
      continue;
    }
    if (c.kind == SQLITE_NULL) {
      need += 4;
      continue;
    }
    if (c.kind == SQLITE_TEXT) {
      // UTF-8 text is taken where it lies: asking for text would first copy it to end it with a
      // zero byte. Text stored otherwise is asked for as text, which SQLite gives as UTF-8.
      const auto* p = utf8_ ? static_cast<const char*>(sqlite3_value_blob(value))
                            : reinterpret_cast<const char*>(sqlite3_value_text(value));
      c.text = std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(value)));
      if (isPlain(c.text)) {
        need += c.text.size() + 4;
        continue;
      }
      c.kind = kWritten;
      c.written.clear();
      scratch_.clear();
      appendJsonString(scratch_, c.text);
      appendEscapedText(c.written, scratch_);
      need += c.written.size();
      continue;
    }
    c.kind = kWritten;
    c.written.clear();
    appendValueInText(c.written, scratch_, stmt_, i);
    need += c.written.size();
  }
  char* w = body_.room(need);
  const auto put = [&w](std::string_view bytes) {
    std::memcpy(w, bytes.data(), bytes.size());
    w += bytes.size();
  };
  *w++ = '{';
  bool first = true;
  for (int i = 0; i < columns_; ++i) {
    if (i == jsonColumn_) continue;
    if (!first) *w++ = ',';
    first = false;
    put(keyTexts_[static_cast<std::size_t>(i)]);
    const Cell& c = cells_[static_cast<std::size_t>(i)];
    switch (c.kind) {
      case SQLITE_INTEGER:
        w = std::to_chars(w, w + 20, c.integer).ptr;
        break;
      case SQLITE_NULL:
        put("null");
        break;
      case SQLITE_TEXT:
        // Quoted as it is: neither the JSON nor the reply's text escapes anything in it.
        put("\\\"");
        put(c.text);
        put("\\\"");
        break;
      default:
        put(c.written);
    }
  }
  if (json_) {
    if (!first) *w++ = ',';
    body_.used = static_cast<std::size_t>(w - body_.bytes.get());
    body_.append(jsonKeyText_);
    scratch_.clear();
    appendStoredJsonInText(scratch_, stmt_, jsonColumn_);
    body_.append(scratch_);
    w = body_.room(1);
  }
  *w++ = '}';
  body_.used = static_cast<std::size_t>(w - body_.bytes.get());
  ends_.push_back(body_.used);
}

char* RowsText::Body::room(std::size_t n) {
  if (used + n > size) {
    const std::size_t grown = std::max(2 * size, used + n + 4096);
    auto next = std::make_unique_for_overwrite<char[]>(grown);
    if (used) std::memcpy(next.get(), bytes.get(), used);
    bytes = std::move(next);
    size = grown;
  }
  return bytes.get() + used;
}

ToolResult RowsText::result(const std::vector<std::size_t>& order) const {
  // The whole result as dumpCompact writes ok() of the list, in one piece: no value built around
  // the text, which is copied once.
  static constexpr std::string_view kOpen = "{\"content\":[{\"text\":\"[";
  static constexpr std::string_view kClose = "]\",\"type\":\"text\"}]}";
  std::size_t size = kOpen.size() + kClose.size() + order.size();
  for (const std::size_t row : order) size += ends_[row] - (row == 0 ? 0 : ends_[row - 1]);
  std::vector<std::uint8_t> text;
  text.reserve(size);
  const auto put = [&text](const char* p, std::size_t n) { text.insert(text.end(), p, p + n); };
  put(kOpen.data(), kOpen.size());
  bool first = true;
  for (const std::size_t row : order) {
    const std::size_t begin = row == 0 ? 0 : ends_[row - 1];
    if (!first) text.push_back(',');
    first = false;
    put(body_.bytes.get() + begin, ends_[row] - begin);
  }
  put(kClose.data(), kClose.size());
  return rawJson(std::move(text));
}

ToolResult RowsText::result(bool reversed) const {
  std::vector<std::size_t> order(ends_.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = reversed ? order.size() - 1 - k : k;
  return result(order);
}

ToolResult okRows(db::Database& db, std::string_view sql, const std::vector<db::Value>& params, bool reversed,
                  const std::optional<JsonColumn>& json) {
  auto st = db.prepare(sql);
  for (size_t i = 0; i < params.size(); ++i) st.bind(static_cast<int>(i) + 1, params[i]);
  RowsText rows(st.handle(), json);
  if (rows.repeatsNames()) {
    // A name used twice follows the JSON path, where the later column's value takes the earlier
    // one's place.
    Json list = rawRows(db, sql, params);
    if (json) list = rowsWithJson(std::move(list), *json);
    if (reversed) std::reverse(list.begin(), list.end());
    return ok(list);
  }
  while (st.step()) rows.add();
  return rows.result(reversed);
}

Ledger requireLedger(db::Database& db, int64_t id) {
  auto ledger = db::selectOne<Ledger>(db, "WHERE \"id\" = ?", id);
  if (!ledger) throw McpArgError("账本不存在：id=" + std::to_string(id));
  return *ledger;
}

int64_t requireLedgerId(db::Database& db, int64_t id) {
  auto st = db.prepare("SELECT 1 FROM \"ledgers\" WHERE \"id\" = ?");
  st.bind(1, id);
  if (!st.step()) throw McpArgError("账本不存在：id=" + std::to_string(id));
  return id;
}

}  // namespace vellumar::mcp
