#include "core/db/stored_rows.h"

#include <algorithm>
#include <map>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/column_rules.h"
#include "core/db/sqlite.h"
#include "core/db/table.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

using db::ColumnInfo;
using db::TableInfo;
using db::ValueView;

constexpr std::size_t kNamed = 3;

// The tables in the order their faults are named: what a person keeps by hand first.
const std::vector<const TableInfo*>& checkOrder() {
  static const std::vector<const TableInfo*> order = [] {
    std::vector<const TableInfo*> out;
    const auto& all = AppDatabase::allTables();
    for (const char* first : {"accounts", "categories", "transactions", "budgets", "recurring_rules",
                              "investment_memos", "trades"})
      for (const TableInfo* t : all)
        if (t->name == first) out.push_back(t);
    for (const TableInfo* t : all)
      if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
    return out;
  }();
  return order;
}

const TableInfo* tableNamed(const std::string& name) {
  for (const TableInfo* t : AppDatabase::allTables())
    if (t->name == name) return t;
  return nullptr;
}

// A statement finalized on every path out.
struct Query {
  sqlite3* db;
  sqlite3_stmt* stmt = nullptr;
  Query(sqlite3* handle, const std::string& sql) : db(handle) {
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK) throw db::errorOf(db, rc);
  }
  ~Query() { sqlite3_finalize(stmt); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  bool step() {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) throw db::errorOf(db, rc);
    return false;
  }
};

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// The columns of our declaration of the table that the file's version has, by index into the
// declaration; empty when the file has no such table.
std::vector<std::size_t> columnsInFile(sqlite3* db, const TableInfo& table, std::vector<std::string>& names) {
  Query q(db, "SELECT name FROM pragma_table_info('" + table.name + "')");
  while (q.step()) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q.stmt, 0)));
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < table.columnCount(); ++i)
    if (std::find(names.begin(), names.end(), table.columnInfo(i).name) != names.end()) out.push_back(i);
  return out;
}

// The column that says which ledger a row belongs to: its ledger_id, or the reference to the row
// that owns it (a balance row's account, an action item's advice session).
struct Owner {
  std::optional<std::size_t> ledger, owner;
};
Owner ownerOf(const TableInfo& table) {
  Owner out;
  for (std::size_t i = 0; i < table.columnCount(); ++i) {
    const ColumnInfo& c = table.columnInfo(i);
    if (c.refTable == "ledgers") out.ledger = i;
    else if (c.onDelete == db::OnDelete::Cascade && !out.owner) out.owner = i;
  }
  return out;
}

// A row other rows name: its ledger (when it belongs to one) and its type.
struct Named {
  std::optional<int64_t> ledger;
  std::string type;
};

class Check {
 public:
  Check(sqlite3* db, const StoredRowParts& parts) : db_(db), parts_(parts) {
    for (const TableInfo* t : AppDatabase::allTables()) present_[t] = columnsInFile(db, *t, fileColumns_[t]);
    // Other connections see what the file holds: only a connection without a transaction of its
    // own (whose uncommitted rows they would miss) to a file on disk has its tables read in parts.
    const char* file = sqlite3_db_filename(db, "main");
    if (file && *file && sqlite3_get_autocommit(db)) {
      file_ = file;
      // A file read as immutable (a backup picked to restore from) is read so by the others too:
      // nothing is written beside it.
      immutable_ = sqlite3_uri_boolean(file, "immutable", 0) != 0;
    }
  }

  // Checks each table in the order faults are named, until three rows are named.
  std::vector<std::string> run() {
    for (const TableInfo* t : checkOrder()) {
      if (faults_.size() >= kNamed) break;
      checkTable(*t);
    }
    return faults_;
  }

 private:
  bool has(const TableInfo& table, std::string_view column) const {
    const auto i = table.columnIndex(column);
    if (!i) return false;
    const auto& cols = present_.at(&table);
    return std::find(cols.begin(), cols.end(), *i) != cols.end();
  }

  // The rows of a table that others name, read once: key → ledger and type.
  const std::unordered_map<int64_t, Named>* rowsOf(const std::string& tableName, const std::string& keyColumn) {
    const TableInfo* table = tableNamed(tableName);
    if (!table || !has(*table, keyColumn)) return nullptr;
    auto found = named_.find(tableName);
    if (found != named_.end()) return found->second.get();
    auto rows = std::make_unique<std::unordered_map<int64_t, Named>>();
    const Owner owner = ownerOf(*table);
    const std::unordered_map<int64_t, Named>* owners = nullptr;
    std::string sql = "SELECT " + quoted(keyColumn) + ", ";
    if (owner.ledger && has(*table, table->columnInfo(*owner.ledger).name)) {
      sql += quoted(table->columnInfo(*owner.ledger).name);
    } else if (owner.owner && has(*table, table->columnInfo(*owner.owner).name)) {
      const ColumnInfo& c = table->columnInfo(*owner.owner);
      owners = rowsOf(c.refTable, c.refColumn);
      sql += quoted(c.name);
    } else {
      sql += "NULL";
    }
    sql += has(*table, "type") ? ", \"type\"" : ", NULL";
    Query q(db_, sql + " FROM " + quoted(tableName));
    while (q.step()) {
      if (sqlite3_column_type(q.stmt, 0) != SQLITE_INTEGER) continue;  // named by its own rules
      Named n;
      if (sqlite3_column_type(q.stmt, 1) == SQLITE_INTEGER) {
        const int64_t v = sqlite3_column_int64(q.stmt, 1);
        if (!owners) {
          n.ledger = v;
        } else if (auto o = owners->find(v); o != owners->end()) {
          n.ledger = o->second.ledger;
        }
      }
      if (const auto* type = sqlite3_column_text(q.stmt, 2)) n.type = reinterpret_cast<const char*>(type);
      rows->emplace(sqlite3_column_int64(q.stmt, 0), std::move(n));
    }
    return named_.emplace(tableName, std::move(rows)).first->second.get();
  }

  // What the check of one column reads besides its value.
  struct ColumnCheck {
    const ColumnInfo* column;
    const std::unordered_map<int64_t, Named>* referenced = nullptr;  // the rows it may name
    bool ledgerColumn = false;                   // the row's own ledger: no ledger to compare with
    std::optional<std::size_t> typeFrom;         // the row's value that the referenced type must equal
    const std::vector<std::string_view>* typeNames = nullptr;  // the referenced type column's names
    bool mendedByUpgrade = false;  // a number whose row is gone is emptied when the file opens
  };

  void checkTable(const TableInfo& table) {
    const std::vector<std::size_t>& present = present_.at(&table);
    if (present.empty()) return;  // a table the file's version does not have yet holds no rows

    // The file's columns in declaration order; position j in the SELECT.
    std::vector<ColumnCheck> columns;
    std::map<std::string, std::size_t> position;
    std::string sql = "SELECT ";
    for (std::size_t i : present) {
      const ColumnInfo& c = table.columnInfo(i);
      if (!columns.empty()) sql += ", ";
      sql += quoted(c.name);
      position[c.name] = columns.size();
      columns.push_back(ColumnCheck{&c, nullptr, false, std::nullopt, nullptr, false});
    }
    sql += " FROM " + quoted(table.name);

    const Owner owner = ownerOf(table);
    std::optional<std::size_t> ledgerAt, ownerAt;
    const std::unordered_map<int64_t, Named>* owners = nullptr;
    if (owner.ledger && position.count(table.columnInfo(*owner.ledger).name)) {
      ledgerAt = position[table.columnInfo(*owner.ledger).name];
    } else if (owner.owner && position.count(table.columnInfo(*owner.owner).name)) {
      const ColumnInfo& c = table.columnInfo(*owner.owner);
      ownerAt = position[c.name];
      owners = rowsOf(c.refTable, c.refColumn);
    }
    for (ColumnCheck& check : columns) {
      const ColumnInfo& c = *check.column;
      if (c.referencedTable().empty()) continue;
      check.referenced = rowsOf(c.referencedTable(), c.refColumn.empty() ? "id" : c.refColumn);
      check.ledgerColumn = ledgerAt && columns[*ledgerAt].column == &c;
      check.mendedByUpgrade = !c.upgradeEmptiesWithout.empty() && !position.count(c.upgradeEmptiesWithout);
      if (!c.typeColumn.empty() && position.count(c.typeColumn)) {
        check.typeFrom = position[c.typeColumn];
        const TableInfo* referenced = tableNamed(c.referencedTable());
        if (const ColumnInfo* type = referenced ? referenced->findColumn("type") : nullptr)
          check.typeNames = &type->names;
      }
    }
    struct Rule {
      const db::RowRule* rule;
      std::vector<std::size_t> at;
    };
    std::vector<Rule> rules;
    for (const db::RowRule& r : table.rowRules) {
      Rule rule{&r, {}};
      for (const std::string& name : r.reads())
        if (position.count(name)) rule.at.push_back(position[name]);
      // A rule over a column the file's version lacks does not apply to it.
      if (rule.at.size() == r.reads().size()) rules.push_back(std::move(rule));
    }
    std::vector<std::size_t> key;
    if (position.count("id")) {
      key.push_back(position["id"]);
    } else {
      for (const std::string& k : table.keyColumns())
        if (position.count(k)) key.push_back(position[k]);
    }

    // A large table is read in ranges of its rowids, each on a read-only connection of its own on
    // a thread of its own; the first rows at fault in each range, in range order, are the first rows
    // at fault of the table, named as one reading of it would name them.
    const std::size_t wanted = kNamed - faults_.size();
    const std::vector<int64_t> bounds = partsOf(table);
    if (bounds.size() < 2) {
      scan(db_, sql, std::nullopt, std::nullopt, table, columns, rules, key, ledgerAt, ownerAt, owners, wanted,
           faults_);
      return;
    }
    const std::size_t parts = bounds.size() - 1;
    std::vector<std::vector<std::string>> found(parts);
    std::vector<std::exception_ptr> failed(parts);
    auto part = [&](std::size_t i, sqlite3* db) {
      try {
        // The first range starts below any rowid, the last ends above any: every row is read once.
        const std::optional<int64_t> from = i == 0 ? std::nullopt : std::optional<int64_t>(bounds[i]);
        const std::optional<int64_t> to = i + 1 == parts ? std::nullopt : std::optional<int64_t>(bounds[i + 1]);
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> own(nullptr, sqlite3_close_v2);
        if (!db) {
          own.reset(openReader());
          db = own.get();
        }
        scan(db, sql, from, to, table, columns, rules, key, ledgerAt, ownerAt, owners, wanted, found[i]);
      } catch (...) {
        failed[i] = std::current_exception();
      }
    };
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    for (std::size_t i = 1; i < parts; ++i) {
      try {
        threads.emplace_back(part, i, nullptr);
      } catch (const std::system_error&) {
        part(i, nullptr);  // no thread to be had: read on this one, as surely
      }
    }
    part(0, db_);
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < parts; ++i) {
      if (failed[i]) std::rethrow_exception(failed[i]);
      for (std::string& f : found[i])
        if (faults_.size() < kNamed) faults_.push_back(std::move(f));
    }
  }

  // The rows of the table (those with from <= rowid < to, where given) in rowid order, until
  // `wanted` are at fault; each one at fault named at the end of `out`.
  template <class Columns, class Rules, class Key, class Owners>
  static void scan(sqlite3* db, const std::string& sql, std::optional<int64_t> from, std::optional<int64_t> to,
                   const TableInfo& table, const Columns& columns, const Rules& rules, const Key& key,
                   std::optional<std::size_t> ledgerAt, std::optional<std::size_t> ownerAt, const Owners* owners,
                   std::size_t wanted, std::vector<std::string>& out) {
    std::string ranged = sql;
    if (from && to) ranged += " WHERE rowid >= ?1 AND rowid < ?2";
    else if (from) ranged += " WHERE rowid >= ?1";
    else if (to) ranged += " WHERE rowid < ?2";
    Query q(db, ranged);
    if (from) sqlite3_bind_int64(q.stmt, 1, *from);
    if (to) sqlite3_bind_int64(q.stmt, 2, *to);
    std::vector<ValueView> row(columns.size());
    std::vector<ValueView> ruleValues;
    for (std::size_t named = 0; named < wanted && q.step();) {
      for (std::size_t j = 0; j < columns.size(); ++j) row[j] = ValueView::column(q.stmt, static_cast<int>(j));
      if (auto why = rowFault(table, columns, rules, ruleValues, row, ledgerAt, ownerAt, owners)) {
        out.push_back(nameOf(table, columns, key, q.stmt) + "（" + *why + "）");
        ++named;
      }
    }
  }

  template <class Rules>
  static std::optional<std::string> rowFault(const TableInfo& table, const std::vector<ColumnCheck>& columns,
                                      const Rules& rules, std::vector<ValueView>& ruleValues,
                                      const std::vector<ValueView>& row, std::optional<std::size_t> ledgerAt,
                                      std::optional<std::size_t> ownerAt,
                                      const std::unordered_map<int64_t, Named>* owners) {
    // Each value by its column's own rules, in column order.
    for (std::size_t j = 0; j < columns.size(); ++j) {
      const ColumnInfo& c = *columns[j].column;
      // The length first, as the write validation reads it.
      auto why = row[j].type == SQLITE_TEXT ? db::lengthFault(c, row[j].text) : std::nullopt;
      if (!why) why = db::valueFault(c, row[j]);
      if (why) return c.words + *why;
    }
    // The references: a row that exists, of the same ledger, of the row's type.
    std::optional<int64_t> ledger;
    if (ledgerAt) {
      ledger = row[*ledgerAt].integer;
    } else if (ownerAt && owners) {
      if (auto o = owners->find(row[*ownerAt].integer); o != owners->end()) ledger = o->second.ledger;
    }
    for (std::size_t j = 0; j < columns.size(); ++j) {
      const ColumnCheck& check = columns[j];
      if (!check.referenced || row[j].null()) continue;
      const ColumnInfo& c = *check.column;
      const auto found = check.referenced->find(row[j].integer);
      if (found == check.referenced->end()) {
        if (!c.refersTo.empty()) continue;  // a row since deleted leaves its number
        if (check.mendedByUpgrade) continue;
        return c.words + "不存在";
      }
      const Named& named = found->second;
      if (!check.ledgerColumn && ledger && named.ledger && *named.ledger != *ledger) return c.words + "属于另一个账本";
      if (check.typeFrom && check.typeNames) {
        const ValueView& type = row[*check.typeFrom];
        const bool typed = std::find(check.typeNames->begin(), check.typeNames->end(), type.text) !=
                           check.typeNames->end();
        if (typed && named.type != type.text) return c.words + "类型与" + table.words + "类型不一致";
      }
      if (!c.requiredType.empty() && named.type != c.requiredType) return c.requiredTypeWords;
    }
    // The rules over several columns.
    for (const auto& r : rules) {
      ruleValues.clear();
      for (std::size_t at : r.at) ruleValues.push_back(row[at]);
      if (r.rule->broken(ruleValues)) return r.rule->words;
    }
    return std::nullopt;
  }

  // "流水 id=12", or by its key: "月度余额 账户=3、月份=2025-01"; each value as SQLite reads it
  // as text, whatever it is.
  static std::string nameOf(const TableInfo& table, const std::vector<ColumnCheck>& columns,
                            const std::vector<std::size_t>& key, sqlite3_stmt* stmt) {
    std::string out = table.words;
    for (std::size_t i = 0; i < key.size(); ++i) {
      const ColumnInfo& c = *columns[key[i]].column;
      const int at = static_cast<int>(key[i]);
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, at));
      const std::string value = text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, at))) : "NULL";
      out += (i == 0 ? " " : "、") + (c.name == "id" ? std::string("id") : c.words) + "=" + value;
    }
    return out;
  }

  // The bounds of the rowid ranges the table is read in (parts + 1 of them), or nothing when it is
  // read whole on the caller's connection.
  std::vector<int64_t> partsOf(const TableInfo& table) {
    if (file_.empty() || parts_.parts < 2) return {};
    // A column of the file's own under a name of the rowid would stand for it in the ranges.
    for (const std::string& name : fileColumns_.at(&table))
      for (const char* alias : {"rowid", "oid", "_rowid_"})
        if (sqlite3_stricmp(name.c_str(), alias) == 0) return {};
    sqlite3_stmt* stmt = nullptr;
    // A table without rowids has no ranges to read it in.
    // Each bound on its own, so that each is one step down the table's tree rather than a scan.
    const std::string from = " FROM " + quoted(table.name);
    if (sqlite3_prepare_v2(db_, ("SELECT (SELECT min(rowid)" + from + "), (SELECT max(rowid)" + from + ")").c_str(),
                           -1, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return {};
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(stmt, sqlite3_finalize);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW) {
      if (rc != SQLITE_DONE) throw db::errorOf(db_, rc);
      return {};
    }
    if (sqlite3_column_type(stmt, 0) != SQLITE_INTEGER) return {};  // no rows
    const int64_t low = sqlite3_column_int64(stmt, 0), high = sqlite3_column_int64(stmt, 1);
    const auto span = static_cast<unsigned long long>(high) - static_cast<unsigned long long>(low) + 1;
    const auto least = static_cast<unsigned long long>(std::max<int64_t>(parts_.leastRowsEach, 1));
    const auto parts = std::min<unsigned long long>(parts_.parts, span / least);
    if (parts < 2) return {};
    std::vector<int64_t> bounds;
    for (unsigned long long i = 0; i <= parts; ++i)
      bounds.push_back(static_cast<int64_t>(static_cast<unsigned long long>(low) + span / parts * i));
    return bounds;
  }

  // A read-only connection of its own to the file, for one thread: no lock around its calls, no
  // trigger or view of the file's run. The name is SQLite's own, its links already resolved.
  sqlite3* openReader() const {
    sqlite3* db = nullptr;
    // An absolute name, so SQLITE_OPEN_URI reads only the immutable one as a URI.
    const std::string name = immutable_ ? text::fileUri(file_) + "?immutable=1" : file_;
    const int rc = sqlite3_open_v2(name.c_str(), &db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_URI, nullptr);
    db::turnOffTriggersAndViews(db);
    if (rc != SQLITE_OK) {
      db::SqliteError error = db::errorOf(db, rc);
      sqlite3_close_v2(db);
      throw error;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    return db;
  }

  sqlite3* db_;
  StoredRowParts parts_;
  std::string file_;
  bool immutable_ = false;
  std::map<const TableInfo*, std::vector<std::string>> fileColumns_;
  std::map<const TableInfo*, std::vector<std::size_t>> present_;
  std::map<std::string, std::unique_ptr<std::unordered_map<int64_t, Named>>> named_;
  std::vector<std::string> faults_;
};

}  // namespace

StoredRowParts StoredRowParts::ofMachine() {
  return StoredRowParts{std::clamp(std::thread::hardware_concurrency(), 1u, 8u), 50000};
}

std::optional<std::string> storedRowFault(sqlite3* db) { return storedRowFault(db, StoredRowParts::ofMachine()); }

std::optional<std::string> storedRowFault(sqlite3* db, const StoredRowParts& parts) {
  const std::vector<std::string> faults = Check(db, parts).run();
  if (faults.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < faults.size(); ++i) out += (i ? "、" : "") + faults[i];
  return out;
}

}  // namespace vellumar
