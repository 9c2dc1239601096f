/*
 * Records the rows of a fixed list of tables and turns two such records into a JSON list of
 * inserted, deleted and updated rows. Each row is packed into one string and filed under the text
 * of its key columns. That happens either by reading whole tables (snapshotRows) or by catching,
 * through SQLite's pre-update hook, only the rows a change touches (TouchedRows). A TouchedRows
 * must be made before the changes run. Its snapshots() is called after them, on the same
 * connection, and its destructor removes the hook. diffRows compares the two records table by
 * table and leaves out the created_at and updated_at columns.
 */
#include "mcp/data/row_changes.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/utils/text.h"

// sqlite3.h declares the pre-update hook only when SQLITE_ENABLE_PREUPDATE_HOOK is defined before
// its first inclusion; the library (Debian's is built with it) is asked at run time, and dry runs
// fall back to whole snapshots without it. Declared here as sqlite3.h has them.
extern "C" {
void* sqlite3_preupdate_hook(sqlite3* db,
                             void (*xPreUpdate)(void* pCtx, sqlite3* db, int op, char const* zDb, char const* zName,
                                                sqlite3_int64 iKey1, sqlite3_int64 iKey2),
                             void*);
int sqlite3_preupdate_old(sqlite3*, int, sqlite3_value**);
int sqlite3_preupdate_count(sqlite3*);
}

namespace vellumar::mcp {

// Built once. The order of this list sets the order of tables in diffRows's output, and each key
// list names the columns whose values identify a row.
const std::vector<TrackedTable>& trackedTables() {
  static const std::vector<TrackedTable> tables = {
      {"accounts", {"id"}},        {"account_groups", {"id"}},           {"transactions", {"id"}},
      {"trades", {"id"}},          {"balance_history", {"account_id", "month"}},
      {"fx_rates", {"currency"}},  {"advice_sessions", {"id"}},          {"advice_messages", {"id"}},
      {"advice_actions", {"id"}},  {"app_settings", {"key"}},            {"investment_memos", {"id"}},
  };
  return tables;
}

namespace {

// A row is packed as one tag byte per value, followed by 8 bytes for an integer or a real, or a
// 4-byte length and the bytes for a text or a blob.
enum : char { kNull = 'n', kInt = 'i', kReal = 'r', kText = 't', kBlob = 'b' };

// Copies the value's bytes in the machine's own byte order; getRaw reads them back the same way.
template <class T>
void putRaw(std::string& out, T v) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  out.append(bytes, sizeof(T));
}

// Advances pos past the value, which is how unpack reaches the next tag.
template <class T>
T getRaw(const std::string& in, size_t& pos) {
  T v;
  std::memcpy(&v, in.data() + pos, sizeof(T));
  pos += sizeof(T);
  return v;
}

// The values of a statement's current row.
struct StatementValues {
  // Has the same four accessors as OldValues, so packRow and keyTextOf serve both a query's row
  // and a pre-update row.
  sqlite3_stmt* st;
  int type(int i) const { return sqlite3_column_type(st, i); }
  int64_t integer(int i) const { return sqlite3_column_int64(st, i); }
  double real(int i) const { return sqlite3_column_double(st, i); }
  // SQLite may give a null pointer for an empty value; the view then points at an empty literal,
  // so append and compare still work.
  std::string_view bytes(int i) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
    return {p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, i))};
  }
};

// The values of the row a change is about to replace, as SQLite hands them to the pre-update hook.
struct OldValues {
  sqlite3* db;
  sqlite3_value* at(int i) const {
    sqlite3_value* v = nullptr;
    // The throw is caught in onChange, which only sets failed_.
    if (sqlite3_preupdate_old(db, i, &v) != SQLITE_OK || !v) throw std::runtime_error("pre-update value unavailable");
    return v;
  }
  int type(int i) const { return sqlite3_value_type(at(i)); }
  int64_t integer(int i) const { return sqlite3_value_int64(at(i)); }
  double real(int i) const { return sqlite3_value_double(at(i)); }
  std::string_view bytes(int i) const {
    sqlite3_value* v = at(i);
    const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
    return {p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v))};
  }
};

// Example: (1, 'ab', NULL) packs as 'i' plus 8 bytes, 't' plus a 4-byte length 2 and "ab", then
// 'n': 17 bytes. Because the tag is kept, integer 1 and real 1.0 pack differently and count as a
// change.
template <class Values>
void packRow(std::string& out, const Values& v, int columns) {
  for (int i = 0; i < columns; ++i) {
    switch (v.type(i)) {
      case SQLITE_INTEGER:
        out += kInt;
        putRaw<int64_t>(out, v.integer(i));
        break;
      case SQLITE_FLOAT:
        out += kReal;
        putRaw<double>(out, v.real(i));
        break;
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        // Text and blob share one layout; only the tag tells them apart, and unpack uses it to
        // choose a string or a binary value.
        const bool text = v.type(i) == SQLITE_TEXT;
        const std::string_view bytes = v.bytes(i);
        out += text ? kText : kBlob;
        putRaw<uint32_t>(out, static_cast<uint32_t>(bytes.size()));
        out.append(bytes);
        break;
      }
      default:
        out += kNull;
    }
  }
}

// Reverses packRow: integers, reals and texts become JSON numbers and strings, blobs become JSON
// binary values, and any other tag becomes null.
std::vector<Json> unpack(const std::string& packed) {
  std::vector<Json> values;
  size_t pos = 0;
  while (pos < packed.size()) {
    const char tag = packed[pos++];
    if (tag == kInt) {
      values.emplace_back(getRaw<int64_t>(packed, pos));
    } else if (tag == kReal) {
      values.emplace_back(getRaw<double>(packed, pos));
    } else if (tag == kText || tag == kBlob) {
      const auto n = getRaw<uint32_t>(packed, pos);
      if (tag == kText) values.emplace_back(packed.substr(pos, n));
      else values.push_back(Json::binary(std::vector<std::uint8_t>(packed.begin() + pos, packed.begin() + pos + n)));
      pos += n;
    } else {
      values.emplace_back(nullptr);
    }
  }
  return values;
}

// The key text: the key columns' values, each as text ("null" for none), joined by "|".
template <class Values>
std::string keyTextOf(const Values& v, const std::vector<int>& keyAt) {
  // Example: a balance_history row with account_id 7 and month text m gives "7|m".
  std::string key;
  for (size_t k = 0; k < keyAt.size(); ++k) {
    if (k) key += '|';
    const int i = keyAt[k];
    switch (v.type(i)) {
      case SQLITE_INTEGER:
        key += std::to_string(v.integer(i));
        break;
      case SQLITE_NULL:
        key += "null";
        break;
      case SQLITE_FLOAT:
        // A real is written as JSON prints it, so the key text matches the value diffRows shows.
        key += Json(v.real(i)).dump();
        break;
      default:
        key += v.bytes(i);
    }
  }
  return key;
}

// Where the table's key columns stand among the result columns.
std::vector<int> keyPositions(const db::Statement& st, const TrackedTable& table) {
  // Throws when a tracked key column is not in the table, so a wrong list fails at the first read
  // rather than giving empty keys.
  std::vector<int> keyAt;
  for (const char* k : table.keyColumns) {
    const int at = st.columnIndex(k);
    if (at < 0) throw std::logic_error(std::string("table ") + table.name + " has no column " + k);
    keyAt.push_back(at);
  }
  return keyAt;
}

// Reads the whole table into a map from key text to packed row, keeping the column names so the
// rows can be unpacked.
TableRows readTable(db::Database& db, const TrackedTable& table) {
  auto st = db.prepare(std::string("SELECT * FROM ") + table.name);
  TableRows out;
  out.columns = st.columnNames();
  const std::vector<int> keyAt = keyPositions(st, table);
  const StatementValues values{st.handle()};
  const int n = static_cast<int>(out.columns.size());
  std::string packed;
  while (st.step()) {
    packed.clear();
    packRow(packed, values, n);
    out.rows.insert_or_assign(keyTextOf(values, keyAt), packed);  // a later row with the same key replaces an earlier one
  }
  return out;
}

bool isTimestampColumn(const std::string& column) { return column == "created_at" || column == "updated_at"; }

// The row as an object without its creation and update times.
Json stripped(const std::vector<std::string>& columns, const std::vector<Json>& values) {
  Json out = Json::object();
  for (size_t i = 0; i < columns.size() && i < values.size(); ++i)
    if (!isTimestampColumn(columns[i])) out[columns[i]] = values[i];
  return out;
}

// The key as stored: the one key column's value, or the list of them.
Json keyOut(const TrackedTable& table, const std::vector<std::string>& columns, const std::vector<Json>& values) {
  // A one-column key comes out as its bare value and a longer key as a list, e.g. [7, "m"]. A key
  // column missing from the row gives null.
  Json parts = Json::array();
  for (const char* k : table.keyColumns) {
    const auto it = std::find(columns.begin(), columns.end(), k);
    const size_t at = static_cast<size_t>(it - columns.begin());
    parts.push_back(at < values.size() ? values[at] : Json(nullptr));
  }
  return parts.size() == 1 ? parts[0] : parts;
}

Json entry(const char* table, const char* op, Json key, Json fields) {
  Json e = Json::object();
  e["table"] = table;
  e["op"] = op;
  e["key"] = std::move(key);
  e["fields"] = std::move(fields);
  return e;
}

// Sorts by UTF-16 order of the key text, not numerically: keys "10" and "9" come out "10" first.
void sortKeys(std::vector<const std::string*>& keys) {
  std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return text::lessUtf16(*a, *b); });
}

const TableRows* find(const RowSnapshot& snapshot, const char* table) {
  const auto it = snapshot.tables.find(table);
  return it == snapshot.tables.end() ? nullptr : &it->second;
}

// {column: [old, new]} for every column of the new row that differs, times left out.
Json changedColumns(const TableRows& before, const std::string& oldPacked, const TableRows& after,
                    const std::string& newPacked) {
  // Old values are looked up by column name, so a column that moved or was added between the two
  // records still compares right. One the old record lacks compares as null.
  const auto oldValues = unpack(oldPacked);
  const auto newValues = unpack(newPacked);
  Json fields = Json::object();
  for (size_t i = 0; i < after.columns.size() && i < newValues.size(); ++i) {
    const std::string& column = after.columns[i];
    if (isTimestampColumn(column)) continue;
    size_t at = i;
    // Same name at the same position is the usual case and skips the search.
    if (at >= before.columns.size() || before.columns[at] != column)
      at = static_cast<size_t>(std::find(before.columns.begin(), before.columns.end(), column) - before.columns.begin());
    const Json old = at < oldValues.size() ? oldValues[at] : Json(nullptr);
    if (old != newValues[i]) fields[column] = Json::array({old, newValues[i]});
  }
  return fields;
}

}  // namespace

RowSnapshot snapshotRows(db::Database& db) {
  RowSnapshot out;
  for (const auto& t : trackedTables()) out.tables.emplace(t.name, readTable(db, t));
  return out;
}

// Names that are not tracked tables are ignored; the record keeps trackedTables's order of
// reading.
RowSnapshot snapshotRows(db::Database& db, const std::set<std::string>& tables) {
  RowSnapshot out;
  for (const auto& t : trackedTables())
    if (tables.count(t.name)) out.tables.emplace(t.name, readTable(db, t));
  return out;
}

// Asked of the loaded library at run time, as the hook exists only when it was built with it.
bool TouchedRows::available() { return sqlite3_compileoption_used("ENABLE_PREUPDATE_HOOK") != 0; }

// Each SELECT * is prepared only to learn the column names and key positions; no row is read. The
// hook gets this object, so it must stay alive until the destructor removes the hook.
TouchedRows::TouchedRows(db::Database& db) : db_(db) {
  for (const auto& t : trackedTables()) {
    auto st = db.prepare(std::string("SELECT * FROM ") + t.name);
    Table& table = tables_[t.name];
    table.tracked = &t;
    table.columns = st.columnNames();
    table.keyAt = keyPositions(st, t);
  }
  sqlite3_preupdate_hook(db_.handle(), &TouchedRows::onChange, this);
}

TouchedRows::~TouchedRows() { sqlite3_preupdate_hook(db_.handle(), nullptr, nullptr); }

void TouchedRows::onChange(void* self, sqlite3* connection, int op, const char* schema, const char* table,
                           sqlite3_int64 oldRowid, sqlite3_int64 newRowid) {
  auto* rows = static_cast<TouchedRows*>(self);
  // Changes to attached or temporary schemas, and to tables not tracked, are passed over.
  if (!schema || std::strcmp(schema, "main") != 0 || !table) return;
  const auto it = rows->tables_.find(std::string_view(table));
  if (it == rows->tables_.end()) return;
  Table& t = it->second;
  try {
    // Only the first change of a row tells what it was before.
    if ((op == SQLITE_UPDATE || op == SQLITE_DELETE) && !t.rows.count(oldRowid)) {
      const OldValues old{connection};
      Before before{keyTextOf(old, t.keyAt), {}};
      packRow(before.packed, old, sqlite3_preupdate_count(connection));
      // The before-image is filed under the old rowid, together with the key text it had then.
      t.rows.emplace(oldRowid, std::move(before));
    }
    // try_emplace leaves an earlier before-image in place; an inserted rowid gets an empty one. An
    // update that moves a row to a new rowid leaves an entry under both rowids.
    if (op == SQLITE_INSERT || op == SQLITE_UPDATE) t.rows.try_emplace(newRowid, std::nullopt);
  } catch (...) {
    rows->failed_ = true;  // nothing may pass back through SQLite; reported by snapshots()
  }
}

// Before holds the recorded images. After holds each touched rowid's current row, read again now.
// A row inserted and then deleted appears in neither, so no change is reported for it.
std::pair<RowSnapshot, RowSnapshot> TouchedRows::snapshots() const {
  if (failed_) throw std::runtime_error("a change of the dry run could not be recorded");
  RowSnapshot before, after;
  for (const auto& [name, t] : tables_) {
    // Untouched tables are left out of both records; diffRows treats a missing table as empty on
    // both sides, giving no entries.
    if (t.rows.empty()) continue;
    TableRows& b = before.tables[name];
    TableRows& a = after.tables[name];
    b.columns = a.columns = t.columns;
    auto st = db_.prepare("SELECT * FROM " + name + " WHERE rowid = ?");
    const StatementValues now{st.handle()};
    const int n = st.columnCount();
    for (const auto& [rowid, was] : t.rows) {
      if (was) b.rows.insert_or_assign(was->key, was->packed);
      st.reset().bind(1, static_cast<int64_t>(rowid));
      // A rowid whose row is gone adds nothing to after, so its before-image turns up as a delete.
      if (!st.step()) continue;
      std::string packed;
      packRow(packed, now, n);
      a.rows.insert_or_assign(keyTextOf(now, t.keyAt), std::move(packed));
    }
  }
  return {std::move(before), std::move(after)};
}

// For each tracked table in list order, entries run inserts, then deletes, then updates, each
// group sorted by key text. Inserts and deletes carry the whole row; updates carry only the
// changed columns as [old, new].
Json diffRows(const RowSnapshot& before, const RowSnapshot& after) {
  static const TableRows kEmpty;
  Json changes = Json::array();
  for (const auto& t : trackedTables()) {
    const TableRows* b = find(before, t.name);
    const TableRows* a = find(after, t.name);
    if (!b) b = &kEmpty;
    if (!a) a = &kEmpty;
    std::vector<const std::string*> inserts, deletes, updates;
    for (const auto& [key, packed] : a->rows) {
      const auto old = b->rows.find(key);
      if (old == b->rows.end()) inserts.push_back(&key);
      else if (old->second != packed) updates.push_back(&key);
    }
    for (const auto& [key, packed] : b->rows)
      if (!a->rows.count(key)) deletes.push_back(&key);
    sortKeys(inserts);
    sortKeys(deletes);
    sortKeys(updates);
    for (const std::string* key : inserts) {
      const auto values = unpack(a->rows.at(*key));
      changes.push_back(entry(t.name, "insert", keyOut(t, a->columns, values), stripped(a->columns, values)));
    }
    for (const std::string* key : deletes) {
      const auto values = unpack(b->rows.at(*key));
      changes.push_back(entry(t.name, "delete", keyOut(t, b->columns, values), stripped(b->columns, values)));
    }
    for (const std::string* key : updates) {
      const std::string& packed = a->rows.at(*key);
      Json fields = changedColumns(*b, b->rows.at(*key), *a, packed);
      // A row whose packed text differs only in its timestamp columns yields no fields and is not
      // reported.
      if (fields.empty()) continue;
      changes.push_back(entry(t.name, "update", keyOut(t, a->columns, unpack(packed)), std::move(fields)));
    }
  }
  return changes;
}

}  // namespace vellumar::mcp
