#include "core/db/table.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>

#include "core/db/app_database.h"
#include "core/money/minor_units.h"
#include "core/utils/text.h"

namespace vellumar::db {

std::string lowerCamel(std::string_view sqlName) {
  std::string out;
  bool upper = false;
  for (char ch : sqlName) {
    if (ch == '_') {
      upper = true;
      continue;
    }
    if (upper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    upper = false;
    out += ch;
  }
  return out;
}

std::string sqlQuote(std::string_view text) {
  std::string out = "'";
  for (char ch : text) {
    out += ch;
    if (ch == '\'') out += '\'';
  }
  return out + "'";
}

std::string ColumnInfo::declaration() const {
  std::string out = "\"" + name + "\" " + sqlType() + (nullable ? " NULL" : " NOT NULL");
  if (!defaultSql.empty()) out += " DEFAULT " + defaultSql;
  if (autoIncrement) out += " PRIMARY KEY AUTOINCREMENT";
  if (!refTable.empty()) {
    out += " REFERENCES " + refTable + " (" + refColumn + ")";
    if (onDelete == OnDelete::Cascade) out += " ON DELETE CASCADE";
    if (onDelete == OnDelete::SetNull) out += " ON DELETE SET NULL";
  }
  if (kind == ColumnKind::Boolean) out += " CHECK (\"" + name + "\" IN (0, 1))";
  return out;
}

const ColumnInfo* TableInfo::findColumn(std::string_view sqlName) const {
  const auto i = columnIndex(sqlName);
  return i ? &columnInfo(*i) : nullptr;
}

std::optional<std::size_t> TableInfo::columnIndex(std::string_view sqlName) const {
  for (std::size_t i = 0; i < columnCount(); ++i)
    if (columnInfo(i).name == sqlName) return i;
  return std::nullopt;
}

std::vector<std::string> TableInfo::keyColumns() const {
  for (std::size_t i = 0; i < columnCount(); ++i)
    if (columnInfo(i).autoIncrement) return {columnInfo(i).name};
  return primaryKey;
}

bool TableInfo::hasSeparateRowid() const {
  if (primaryKey.empty()) return false;
  if (primaryKey.size() > 1) return true;
  const ColumnInfo* key = findColumn(primaryKey[0]);
  return !key || key->kind != ColumnKind::Integer;
}

namespace {
std::string quotedList(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + names[i] + "\"";
  }
  return out;
}
}  // namespace

std::string TableInfo::createSql(std::string_view asName, const std::set<std::string>& without) const {
  std::string out = "CREATE TABLE IF NOT EXISTS \"" + (asName.empty() ? name : std::string(asName)) + "\" (";
  bool first = true;
  for (std::size_t i = 0; i < columnCount(); ++i) {
    if (without.count(columnInfo(i).name)) continue;
    if (!first) out += ", ";
    first = false;
    out += columnInfo(i).declaration();
  }
  if (!primaryKey.empty()) out += ", PRIMARY KEY (" + quotedList(primaryKey) + ")";
  for (const auto& u : uniqueKeys) out += ", UNIQUE (" + quotedList(u) + ")";
  return out + ");";
}

namespace {

uint64_t magnitudeOf(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// The value a column takes when an insert leaves it out: its default, or NULL.
ValueView defaultOf(const ColumnInfo& c, std::string& text) {
  ValueView v;
  const std::string& d = c.defaultSql;
  if (d.empty()) return v;
  if (d == kNowDefault) {
    v.type = SQLITE_INTEGER;
    v.integer = static_cast<int64_t>(::time(nullptr));
  } else if (d.front() == '\'') {
    text.clear();
    for (std::size_t i = 1; i + 1 < d.size(); ++i) {
      text += d[i];
      if (d[i] == '\'') ++i;  // a doubled quote
    }
    v.type = SQLITE_TEXT;
    v.text = text;
  } else {
    v.type = SQLITE_INTEGER;
    v.integer = std::stoll(d);
  }
  return v;
}

[[noreturn]] void refuse(const TableInfo& table, const RowFault& fault,
                         std::vector<std::pair<std::string, std::string>> problems = {}) {
  const std::string words = fault.named ? fault.words + "：id=" + std::to_string(*fault.named) : fault.words;
  problems.emplace_back(fault.column ? table.columnInfo(*fault.column).field : std::string(), fault.words);
  throw InvalidDataError(words, std::move(problems));
}

// The plan of every column of our own layout in a scope, made once: the door's (what a writer
// makes) and that of the stored rows naming a row a write changes.
const RowPlan& planOf(const TableInfo& table, Scope scope) {
  static std::mutex mutex;
  static std::map<std::pair<const TableInfo*, Scope>, std::unique_ptr<RowPlan>> plans;
  std::lock_guard<std::mutex> lock(mutex);
  auto& plan = plans[{&table, scope}];
  if (!plan) {
    std::vector<std::size_t> all(table.columnCount());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    plan = std::make_unique<RowPlan>(table, std::move(all), scope);
  }
  return *plan;
}

const RowPlan& doorPlan(const TableInfo& table) { return planOf(table, Scope::made); }

}  // namespace

void validateValues(const TableInfo& table, const std::map<std::size_t, Value>& values, bool inserting) {
  // The text is the first broken rule's, as every writer shows it; it names a column in words,
  // never a value (it reaches agents and toasts, and values may be amounts or notes).
  std::vector<std::pair<std::string, std::string>> problems;
  for (std::size_t i = 0; i < table.columnCount(); ++i) {
    const ColumnInfo& c = table.columnInfo(i);
    auto it = values.find(i);
    if (it == values.end()) {
      // An absent enumeration is left to SQLite's NOT NULL.
      if (inserting && c.required() && c.kind != ColumnKind::Enumeration) problems.emplace_back(c.field, c.words + "不能为空");
      continue;
    }
    // An absent or NULL enumeration is left to SQLite's NOT NULL.
    if (c.kind == ColumnKind::Enumeration && std::holds_alternative<std::monostate>(it->second)) continue;
    if (auto why = valueFault(c, ValueView::of(it->second), Scope::made)) problems.emplace_back(c.field, *why);
  }
  if (problems.empty()) return;
  const std::string words = problems.front().second;
  throw InvalidDataError(words, std::move(problems));
}

namespace {

// The row an insert stores: what is given, the defaults, NULL for the rest; `changed` marks what
// the door checks (all but what SQLite fills or refuses itself: an id, an enumeration's NOT NULL).
void newRow(const TableInfo& table, const std::map<std::size_t, Value>& values, std::vector<ValueView>& row,
            std::vector<char>& changed, std::vector<std::string>& defaults) {
  const std::size_t n = table.columnCount();
  row.assign(n, ValueView{});
  changed.assign(n, 1);
  defaults.assign(n, {});
  for (std::size_t i = 0; i < n; ++i) {
    const ColumnInfo& c = table.columnInfo(i);
    if (auto it = values.find(i); it != values.end()) {
      row[i] = ValueView::of(it->second);
      if (c.kind == ColumnKind::Enumeration && row[i].null()) changed[i] = 0;
      continue;
    }
    row[i] = defaultOf(c, defaults[i]);
    if (row[i].null() && !c.nullable) changed[i] = 0;
  }
}

}  // namespace

std::optional<RowFault> rowFaultOf(const TableInfo& table, const std::map<std::size_t, Value>& values,
                                   const std::map<std::size_t, Value>* stored) {
  std::vector<ValueView> row;
  std::vector<char> changed;
  std::vector<std::string> defaults;
  newRow(table, values, row, changed, defaults);
  if (stored)
    for (const auto& [i, v] : *stored)
      if (auto it = values.find(i); it != values.end() && it->second == v) changed[i] = 0;
  return doorPlan(table).faultOfRow(row, &changed);
}

DatabaseLookup::DatabaseLookup(Database& db) : db_(db) {}

const NamedRow* DatabaseLookup::find(const TableInfo& table, int64_t id) {
  const auto key = std::pair{&table, id};
  if (auto it = rows_.find(key); it != rows_.end()) return it->second ? &*it->second : nullptr;
  const Owner owner = ownerOf(table);
  const auto& attributes = referencedAttributes(table);
  std::string sql = "SELECT ";
  const TableInfo* ownerTable = nullptr;
  if (owner.ledger) {
    sql += "\"" + table.columnInfo(*owner.ledger).name + "\"";
  } else if (owner.owner) {
    sql += "\"" + table.columnInfo(*owner.owner).name + "\"";
    ownerTable = tableNamed(table.columnInfo(*owner.owner).referencedTable());
  } else {
    sql += "NULL";
  }
  for (const std::string& a : attributes) sql += ", \"" + a + "\"";
  auto st = db_.prepare(sql + " FROM \"" + table.name + "\" WHERE \"id\" = ?");
  st.bind(1, id);
  std::optional<NamedRow> row;
  std::optional<int64_t> ownerId;
  if (st.step()) {
    row.emplace();
    if (const auto v = st.columnOptInt64(0)) (ownerTable ? ownerId : row->ledger) = v;
    for (std::size_t i = 0; i < attributes.size(); ++i) row->attributes.push_back(st.columnOptText(static_cast<int>(i) + 1));
  }
  st.reset();
  if (row && ownerTable && ownerId)
    if (const NamedRow* o = find(*ownerTable, *ownerId)) row->ledger = o->ledger;
  auto& slot = rows_[key];
  slot = std::move(row);
  return slot ? &*slot : nullptr;
}

void DatabaseLookup::setRow(const TableInfo& table, int64_t id, NamedRow row) { rows_[{&table, id}] = std::move(row); }

bool DatabaseLookup::namedBy(const TableInfo& table, const std::string& column, int64_t id) {
  return db_.queryInt("SELECT 1 FROM \"" + table.name + "\" WHERE \"" + column + "\" = ? LIMIT 1", id).has_value();
}

void checkInsert(Database& db, const TableInfo& table, const std::map<std::size_t, Value>& values,
                 DatabaseLookup* lookup) {
  std::vector<std::pair<std::string, std::string>> missing;
  for (std::size_t i = 0; i < table.columnCount(); ++i) {
    const ColumnInfo& c = table.columnInfo(i);
    if (!values.count(i) && c.required() && c.kind != ColumnKind::Enumeration)
      missing.emplace_back(c.field, c.words + "不能为空");
  }
  if (!missing.empty()) {
    const std::string words = missing.front().second;
    throw InvalidDataError(words, std::move(missing));
  }
  // The row as it will be stored; a new row is made whole.
  std::vector<ValueView> row;
  std::vector<char> changed;
  std::vector<std::string> defaults;
  newRow(table, values, row, changed, defaults);
  std::optional<DatabaseLookup> own;
  if (!lookup) lookup = &own.emplace(db);
  if (auto fault = doorPlan(table).fault(row, *lookup, &changed)) refuse(table, *fault);
}

namespace {

// The plan of the rows a write does not make but whose rules it may break: stored rows naming it.
const RowPlan& storedPlan(const TableInfo& table) { return planOf(table, Scope::stored); }

// Whether rows naming a row of the table read this column of it: its ledger (or the row owning
// it), or what their matches and trees read.
bool readByNamers(const TableInfo& table, std::size_t column) {
  const Owner owner = ownerOf(table);
  if (owner.ledger == column || (!owner.ledger && owner.owner == column)) return true;
  const auto& read = referencedAttributes(table);
  return std::find(read.begin(), read.end(), table.columnInfo(column).name) != read.end();
}

// The row as rows naming it read it, from its values (in column order).
NamedRow namedRowOf(const TableInfo& table, std::span<const ValueView> row, RowLookup& lookup) {
  NamedRow out;
  const Owner owner = ownerOf(table);
  if (owner.ledger) {
    if (row[*owner.ledger].type == SQLITE_INTEGER) out.ledger = row[*owner.ledger].integer;
  } else if (owner.owner && row[*owner.owner].type == SQLITE_INTEGER) {
    if (const TableInfo* t = tableNamed(table.columnInfo(*owner.owner).referencedTable()))
      if (const NamedRow* o = lookup.find(*t, row[*owner.owner].integer)) out.ledger = o->ledger;
  }
  for (const std::string& name : referencedAttributes(table)) {
    const auto at = table.columnIndex(name);
    if (!at || row[*at].null()) {
      out.attributes.emplace_back();
    } else {
      out.attributes.emplace_back(row[*at].type == SQLITE_INTEGER ? std::to_string(row[*at].integer)
                                                                 : std::string(row[*at].text));
    }
  }
  return out;
}

// The stored rows naming row `id` of the table, read against it as the lookup now holds it; a row
// owned by it (whose ledger is its own) passes the check on to the rows naming that one.
std::optional<RowFault> namersFault(Database& db, DatabaseLookup& lookup, const TableInfo& table, int64_t id, int depth) {
  for (const TableInfo* other : AppDatabase::allTables()) {
    for (std::size_t i = 0; i < other->columnCount(); ++i) {
      const ColumnInfo& c = other->columnInfo(i);
      if (c.referencedTable() != table.name || (!c.refColumn.empty() && c.refColumn != "id")) continue;
      const Owner owner = ownerOf(*other);
      const bool owned = !owner.ledger && owner.owner == i;
      std::string sql = "SELECT ";
      for (std::size_t k = 0; k < other->columnCount(); ++k) sql += (k ? ", \"" : "\"") + other->columnInfo(k).name + "\"";
      auto st = db.prepare(sql + " FROM \"" + other->name + "\" WHERE \"" + c.name + "\" = ?");
      st.bind(1, id);
      std::vector<ValueView> row(other->columnCount());
      std::vector<char> changed(other->columnCount(), 0);
      changed[i] = 1;
      while (st.step()) {
        for (std::size_t k = 0; k < row.size(); ++k) row[k] = ValueView::column(st.handle(), static_cast<int>(k));
        if (auto fault = storedPlan(*other).fault(row, lookup, &changed)) {
          st.reset();
          fault->column.reset();  // another table's: the write is refused as a whole
          return fault;
        }
        const auto key = other->columnIndex("id");
        if (owned && key && row[*key].type == SQLITE_INTEGER && depth < 3) {
          const int64_t ownedId = row[*key].integer;
          lookup.setRow(*other, ownedId, namedRowOf(*other, row, lookup));
          if (auto fault = namersFault(db, lookup, *other, ownedId, depth + 1)) {
            st.reset();
            return fault;
          }
        }
      }
      st.reset();
    }
  }
  return std::nullopt;
}

}  // namespace

void checkUpdate(Database& db, const TableInfo& table, const std::map<std::size_t, Value>& values,
                 std::string_view whereTail, const std::function<void(Statement&, int)>& bindWhere) {
  if (values.empty()) return;
  const RowPlan& plan = doorPlan(table);
  // A value that keeps its own rules and that no other rule reads needs nothing of the row: most
  // updates (an order, a flag, a time) stop here.
  bool needsRows = false;
  for (const auto& [i, v] : values) {
    const ColumnInfo& c = table.columnInfo(i);
    if (plan.readsWithOthers(i) || readByNamers(table, i) || (c.kind == ColumnKind::Enumeration && std::holds_alternative<std::monostate>(v)) ||
        valueFault(c, ValueView::of(v), Scope::made)) {
      needsRows = true;
      break;
    }
  }
  if (!needsRows) return;
  // Each row the update reaches, as it will be: a value that stays as it was is not written, so
  // a row kept from an earlier build keeps what it holds; what changes is checked with the rest.
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < table.columnCount(); ++i) sql += (i ? ", \"" : "\"") + table.columnInfo(i).name + "\"";
  sql += " FROM \"" + table.name + "\"";
  if (!whereTail.empty()) sql += " " + std::string(whereTail);
  auto st = db.prepare(sql);
  bindWhere(st, 1);
  DatabaseLookup lookup(db);
  const std::size_t n = table.columnCount();
  std::vector<ValueView> row(n);
  std::vector<char> changed(n, 0);
  std::optional<RowFault> fault;
  while (!fault && st.step()) {
    for (std::size_t i = 0; i < n; ++i) {
      const ValueView stored = ValueView::column(st.handle(), static_cast<int>(i));
      auto it = values.find(i);
      row[i] = it == values.end() ? stored : ValueView::of(it->second);
      changed[i] = it != values.end() && !(row[i] == stored);
      // An amount past the bound an earlier file holds may move back towards it.
      const ColumnInfo& c = table.columnInfo(i);
      if (changed[i] && c.amount && stored.type == SQLITE_INTEGER && row[i].type == SQLITE_INTEGER &&
          !amountWithinBound(stored.integer) && !amountWithinBound(row[i].integer) &&
          magnitudeOf(row[i].integer) <= magnitudeOf(stored.integer))
        changed[i] = 0;
      // An enumeration emptied is SQLite's NOT NULL to refuse.
      if (changed[i] && table.columnInfo(i).kind == ColumnKind::Enumeration && row[i].null()) changed[i] = 0;
    }
    fault = plan.fault(row, lookup, &changed);
    // Rows naming this one read what changed of it: they are checked as they will stand.
    const auto key = table.columnIndex("id");
    bool read = false;
    for (std::size_t i = 0; i < n; ++i) read = read || (changed[i] && readByNamers(table, i));
    if (!fault && read && key && row[*key].type == SQLITE_INTEGER) {
      const int64_t id = row[*key].integer;
      lookup.setRow(table, id, namedRowOf(table, row, lookup));
      fault = namersFault(db, lookup, table, id, 0);
    }
  }
  st.reset();
  if (fault) refuse(table, *fault);
}

std::string insertSql(const TableInfo& table, const std::map<std::size_t, Value>& values, InsertMode mode) {
  std::string sql = mode == InsertMode::OrReplace ? "INSERT OR REPLACE INTO \"" : "INSERT INTO \"";
  sql += table.name + "\"";
  if (values.empty()) return sql + " DEFAULT VALUES";
  std::string cols, marks, sets;
  for (const auto& [idx, v] : values) {
    const std::string& n = table.columnInfo(idx).name;
    if (!cols.empty()) {
      cols += ", ";
      marks += ", ";
      sets += ", ";
    }
    cols += "\"" + n + "\"";
    marks += "?";
    sets += "\"" + n + "\" = excluded.\"" + n + "\"";
  }
  sql += " (" + cols + ") VALUES (" + marks + ")";
  if (mode == InsertMode::Upsert) {
    std::string key;
    for (const auto& k : table.keyColumns()) {
      if (!key.empty()) key += ", ";
      key += "\"" + k + "\"";
    }
    sql += " ON CONFLICT (" + key + ") DO UPDATE SET " + sets;
  }
  return sql;
}

}  // namespace vellumar::db
