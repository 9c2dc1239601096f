#include "core/db/stored_rows.h"

#include <sched.h>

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
#include "core/db/row_rules.h"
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

// The rows that rows name, each named table read once (its id, its ledger or the row owning it,
// the columns rows naming it read), before any table is checked: the threads reading one table's
// ranges then share them without a lock.
class StoredLookup : public db::RowLookup {
 public:
  StoredLookup(sqlite3* db, const std::map<const TableInfo*, std::vector<std::string>>& fileColumns)
      : db_(db), fileColumns_(fileColumns) {}

  // Reads the tables a plan's rows name, so that find() only reads what it holds afterwards
  // (the threads of one table's ranges share it).
  void loadFor(const TableInfo& table) {
    const db::Owner owner = db::ownerOf(table);
    if (owner.owner)
      if (const TableInfo* named = db::tableNamed(table.columnInfo(*owner.owner).referencedTable())) find(*named, 0);
    for (std::size_t i = 0; i < table.columnCount(); ++i)
      if (const TableInfo* named = db::tableNamed(table.columnInfo(i).referencedTable())) find(*named, 0);
  }

  const db::NamedRow* find(const TableInfo& table, int64_t id) override {
    // By the table's address: the few named tables, each found without comparing a name per row.
    const Index* index = nullptr;
    for (const auto& [t, i] : byTable_)
      if (t == &table) {
        index = &i;
        break;
      }
    if (!index) index = &byTable_.emplace_back(&table, indexOf(load(table.name))).second;
    if (!index->rows) return nullptr;
    if (!index->dense.empty() || index->rows->empty()) {
      const auto at = static_cast<uint64_t>(id) - static_cast<uint64_t>(index->low);
      return at < index->dense.size() ? index->dense[at] : nullptr;
    }
    const auto it = index->rows->find(id);
    return it == index->rows->end() ? nullptr : &it->second;
  }
  bool namedBy(const TableInfo&, const std::string&, int64_t) override { return false; }

 private:
  bool has(const TableInfo& table, const std::string& column) const {
    const auto& names = fileColumns_.at(&table);
    return std::find(names.begin(), names.end(), column) != names.end();
  }

  const std::unordered_map<int64_t, db::NamedRow>* load(const std::string& tableName) {
    if (auto found = rows_.find(tableName); found != rows_.end()) return found->second.get();
    const TableInfo* table = db::tableNamed(tableName);
    if (!table || !has(*table, "id")) return rows_.emplace(tableName, nullptr).first->second.get();
    auto rows = std::make_unique<std::unordered_map<int64_t, db::NamedRow>>();
    const db::Owner owner = db::ownerOf(*table);
    const std::unordered_map<int64_t, db::NamedRow>* owners = nullptr;
    std::string sql = "SELECT \"id\", ";
    if (owner.ledger && has(*table, table->columnInfo(*owner.ledger).name)) {
      sql += quoted(table->columnInfo(*owner.ledger).name);
    } else if (owner.owner && has(*table, table->columnInfo(*owner.owner).name)) {
      const ColumnInfo& c = table->columnInfo(*owner.owner);
      owners = load(c.referencedTable());
      sql += quoted(c.name);
    } else {
      sql += "NULL";
    }
    const auto& attributes = db::referencedAttributes(*table);
    for (const std::string& a : attributes) sql += has(*table, a) ? ", " + quoted(a) : ", NULL";
    Query q(db_, sql + " FROM " + quoted(tableName));
    while (q.step()) {
      if (sqlite3_column_type(q.stmt, 0) != SQLITE_INTEGER) continue;  // named by its own rules
      db::NamedRow n;
      if (sqlite3_column_type(q.stmt, 1) == SQLITE_INTEGER) {
        const int64_t v = sqlite3_column_int64(q.stmt, 1);
        if (!owners) {
          n.ledger = v;
        } else if (auto o = owners->find(v); o != owners->end()) {
          n.ledger = o->second.ledger;
        }
      }
      for (std::size_t i = 0; i < attributes.size(); ++i) {
        const int at = static_cast<int>(i) + 2;
        if (sqlite3_column_type(q.stmt, at) == SQLITE_NULL) {
          n.attributes.emplace_back();
        } else {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q.stmt, at));
          n.attributes.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(q.stmt, at))));
        }
      }
      rows->emplace(sqlite3_column_int64(q.stmt, 0), std::move(n));
    }
    return rows_.emplace(tableName, std::move(rows)).first->second.get();
  }

  // A table's rows by id; where their ids lie close together (as writers number them), also by
  // their offset from the lowest: each row found without hashing its id.
  struct Index {
    const std::unordered_map<int64_t, db::NamedRow>* rows = nullptr;
    int64_t low = 0;
    std::vector<const db::NamedRow*> dense;
  };

  static Index indexOf(const std::unordered_map<int64_t, db::NamedRow>* rows) {
    Index out{rows, 0, {}};
    if (!rows || rows->empty()) return out;
    int64_t low = rows->begin()->first, high = low;
    for (const auto& [id, row] : *rows) {
      low = std::min(low, id);
      high = std::max(high, id);
    }
    const auto span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;
    if (span > 4 * rows->size() + 1024) return out;
    out.low = low;
    out.dense.assign(span, nullptr);
    for (const auto& [id, row] : *rows) out.dense[static_cast<uint64_t>(id) - static_cast<uint64_t>(low)] = &row;
    return out;
  }

  sqlite3* db_;
  const std::map<const TableInfo*, std::vector<std::string>>& fileColumns_;
  std::map<std::string, std::unique_ptr<std::unordered_map<int64_t, db::NamedRow>>> rows_;
  std::vector<std::pair<const TableInfo*, Index>> byTable_;
};

// The file a connection reads, where other connections see what it sees: only a connection
// without a transaction of its own (whose uncommitted rows they would miss) to a file on disk.
struct Beside {
  std::string file;
  bool immutable = false;
};

std::optional<Beside> besideFile(sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  if (!file || !*file || !sqlite3_get_autocommit(db)) return std::nullopt;
  // A file read as immutable (a backup picked to restore from) is read so by the others too:
  // nothing is written beside it.
  return Beside{file, sqlite3_uri_boolean(file, "immutable", 0) != 0};
}

// A read-only connection of its own to the file, for one thread: no lock around its calls, no
// trigger or view of the file's run. The name is SQLite's own, its links already resolved.
OwnReader openReader(const Beside& beside) {
  sqlite3* db = nullptr;
  // An absolute name, so SQLITE_OPEN_URI reads only the immutable one as a URI.
  const std::string name = beside.immutable ? text::fileUri(beside.file) + "?immutable=1" : beside.file;
  const int rc = sqlite3_open_v2(name.c_str(), &db,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_URI, nullptr);
  OwnReader own(db, sqlite3_close_v2);
  db::turnOffTriggersAndViews(db);
  if (rc != SQLITE_OK) throw db::errorOf(db, rc);
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  return own;
}

class Check {
 public:
  Check(sqlite3* db, const StoredRowParts& parts) : db_(db), parts_(parts), lookup_(db, fileColumns_) {
    for (const TableInfo* t : AppDatabase::allTables()) present_[t] = columnsInFile(db, *t, fileColumns_[t]);
    besides_ = besideFile(db);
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
  void checkTable(const TableInfo& table) {
    const std::vector<std::size_t>& present = present_.at(&table);
    if (present.empty()) return;  // a table the file's version does not have yet holds no rows

    // The file's columns in declaration order, read by position; the rules of stored rows.
    const db::RowPlan plan(table, present, db::Scope::stored);
    lookup_.loadFor(table);
    std::string sql = "SELECT ";
    for (std::size_t j = 0; j < present.size(); ++j) sql += (j ? ", " : "") + quoted(table.columnInfo(present[j]).name);
    sql += " FROM " + quoted(table.name);
    std::vector<std::size_t> key;
    if (auto id = plan.position("id")) {
      key.push_back(*id);
    } else {
      for (const std::string& k : table.keyColumns())
        if (auto at = plan.position(k)) key.push_back(*at);
    }

    // A large table is read in ranges of its rowids, each on a read-only connection of its own on
    // a thread of its own; the first rows at fault in each range, in range order, are the first rows
    // at fault of the table, named as one reading of it would name them.
    const std::size_t wanted = kNamed - faults_.size();
    const std::vector<int64_t> bounds = partsOf(table);
    if (bounds.size() < 2) {
      scan(db_, sql, std::nullopt, std::nullopt, plan, lookup_, key, wanted, faults_);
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
        OwnReader own(nullptr, sqlite3_close_v2);
        if (!db) {
          own = openReader(*besides_);
          db = own.get();
        }
        scan(db, sql, from, to, plan, lookup_, key, wanted, found[i]);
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
  // `wanted` are at fault; each one at fault named at the end of `out`. The lookup only reads
  // the maps it holds.
  static void scan(sqlite3* db, const std::string& sql, std::optional<int64_t> from, std::optional<int64_t> to,
                   const db::RowPlan& plan, db::RowLookup& lookup, const std::vector<std::size_t>& key,
                   std::size_t wanted, std::vector<std::string>& out) {
    std::string ranged = sql;
    if (from && to) ranged += " WHERE rowid >= ?1 AND rowid < ?2";
    else if (from) ranged += " WHERE rowid >= ?1";
    else if (to) ranged += " WHERE rowid < ?2";
    Query q(db, ranged);
    if (from) sqlite3_bind_int64(q.stmt, 1, *from);
    if (to) sqlite3_bind_int64(q.stmt, 2, *to);
    const std::size_t n = plan.columns().size();
    std::vector<ValueView> row(n);
    for (std::size_t named = 0; named < wanted && q.step();) {
      for (std::size_t j = 0; j < n; ++j) row[j] = ValueView::column(q.stmt, static_cast<int>(j));
      if (auto fault = plan.fault(row, lookup)) {
        out.push_back(nameOf(plan, key, q.stmt) + "（" + fault->words + "）");
        ++named;
      }
    }
  }

  // "流水 id=12", or by its key: "月度余额 账户=3、月份=2025-01"; each value as SQLite reads it
  // as text, whatever it is.
  static std::string nameOf(const db::RowPlan& plan, const std::vector<std::size_t>& key, sqlite3_stmt* stmt) {
    std::string out = plan.table().words;
    for (std::size_t i = 0; i < key.size(); ++i) {
      const ColumnInfo& c = plan.table().columnInfo(plan.columns()[key[i]]);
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
    if (!besides_ || parts_.parts < 2) return {};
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

  sqlite3* db_;
  StoredRowParts parts_;
  std::optional<Beside> besides_;
  std::map<const TableInfo*, std::vector<std::string>> fileColumns_;
  std::map<const TableInfo*, std::vector<std::size_t>> present_;
  StoredLookup lookup_;
  std::vector<std::string> faults_;
};

}  // namespace

OwnReader readerBeside(sqlite3* db) {
  if (auto beside = besideFile(db)) return openReader(*beside);
  return OwnReader(nullptr, sqlite3_close_v2);
}

unsigned usableCpus() {
  // The CPUs this process may run on (taskset, a container's share), not those the machine has:
  // readers beyond them only wait for one another.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(std::thread::hardware_concurrency(), 1u);
}

StoredRowParts StoredRowParts::ofMachine() { return StoredRowParts{std::clamp(usableCpus(), 1u, 8u), 50000}; }

std::optional<std::string> storedRowFault(sqlite3* db) { return storedRowFault(db, StoredRowParts::ofMachine()); }

std::optional<std::string> storedRowFault(sqlite3* db, const StoredRowParts& parts) {
  const std::vector<std::string> faults = Check(db, parts).run();
  if (faults.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < faults.size(); ++i) out += (i ? "、" : "") + faults[i];
  return out;
}

}  // namespace vellumar
