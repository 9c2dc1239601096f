#pragma once
// What a dry run shows the agent: the rows a change adds, removes or alters in the eleven tracked
// tables, as change entries {"table", "op", "key", "fields"}.
//
//   db::Transaction tx(db);
//   const TouchedRows touched(db);             // or two whole snapshots: snapshotRows(db) before
//   body(db);                                  // and after, where SQLite lacks the pre-update hook
//   const auto [before, after] = touched.snapshots();
//   const Json changes = diffRows(before, after);
//   tx.rollback();
//
// Rows are held packed into one byte string each, compared whole, and unpacked only for the rows
// that changed, so a snapshot costs little more than reading the rows.
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/db/sqlite.h"
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

// A tracked table and the columns whose values, joined by "|", key its rows.
struct TrackedTable {
  const char* name;
  std::vector<const char*> keyColumns;
};
// The eleven tables whose changes a dry run reports, in the order of the change list.
const std::vector<TrackedTable>& trackedTables();

// One table's rows: key text → the row's values in column order, packed into one byte string
// (compared whole; unpacked only for rows that changed).
struct TableRows {
  std::vector<std::string> columns;
  std::unordered_map<std::string, std::string> rows;
};

struct RowSnapshot {
  std::map<std::string, TableRows> tables;  // by table name; a missing table counts as empty
};

// Every row of the tracked tables, read inside the caller's transaction.
RowSnapshot snapshotRows(db::Database& db);
// Only the tracked tables among `tables`.
RowSnapshot snapshotRows(db::Database& db, const std::set<std::string>& tables);

// The rows of the tracked tables that change while it is alive (on its connection), each as it
// was before its first change, gathered through SQLite's pre-update hook. snapshots() gives those
// rows before and as they are now, as two snapshots of only those rows: their diff equals the diff
// of two whole snapshots, since every other row is the same on both sides and keys are unique.
// A dry run costs so what its change costs, not what the ledger holds.
class TouchedRows {
 public:
  // Whether the SQLite library reports changes before they happen.
  static bool available();

  explicit TouchedRows(db::Database& db);
  ~TouchedRows();
  TouchedRows(const TouchedRows&) = delete;
  TouchedRows& operator=(const TouchedRows&) = delete;

  std::pair<RowSnapshot, RowSnapshot> snapshots() const;

 private:
  struct Before {
    std::string key;
    std::string packed;
  };
  struct Table {
    const TrackedTable* tracked = nullptr;
    std::vector<std::string> columns;
    std::vector<int> keyAt;
    std::map<int64_t, std::optional<Before>> rows;  // rowid → the row before its first change (none: new)
  };
  static void onChange(void* self, sqlite3* connection, int op, const char* schema, const char* table,
                       sqlite3_int64 oldRowid, sqlite3_int64 newRowid);

  db::Database& db_;
  std::map<std::string, Table, std::less<>> tables_;
  bool failed_ = false;
};

// The change entries between two snapshots: per tracked table in order, inserts, then deletes,
// then updates, each sorted by key text in UTF-16 code-unit order. created_at and updated_at are
// left out of inserted and deleted rows and never make an update.
Json diffRows(const RowSnapshot& before, const RowSnapshot& after);

}  // namespace vellumar::mcp
