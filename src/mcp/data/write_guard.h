#pragma once
// Every change an agent makes to the ledger runs through WriteGuard::run:
//   dry run     body inside a transaction between two row snapshots, rolled back; the agent gets
//               {"dry_run": true, "result", "changes"} and nothing is written anywhere;
//   real write  rehearsal (the body in a transaction that is always rolled back, so a failing change
//               fails before anything is copied), a backup by VACUUM INTO with no transaction open,
//               the body again in its own transaction, committed, then one audit line and the marker.
// Each of the three transactions is the outermost one (BEGIN IMMEDIATE); the repositories' own
// transactions nest inside as savepoints, so a repository method leaves nothing behind in a dry run.
//
// A write tool is its arguments, its body and its result, nothing more:
//
//   std::vector<ToolEntry> txWriteTools(McpContext& ctx) {
//     WriteGuard guard(ctx);                                    // one per tool group
//     std::vector<ToolEntry> out;
//     out.push_back(writeTool(guard,
//         ToolDef{"delete_transaction", "删除一笔流水…",
//                 propsOf({{"id", "integer", {}, {}}, {"confirm", "boolean", {}, {}}}), {"id", "confirm"}},
//         [](const Args& args) -> WriteBody {
//           requireConfirm(args);                               // 1. arguments, read in their order;
//           const int64_t id = args.reqInt("id");               //    nothing is touched yet
//           return [id](AppDatabase& db) -> WriteOutcome {      // 2. the body: the same repository and
//             TransactionRepository repo(db);                   //    domain calls the window makes,
//             if (!repo.byId(id))                               //    all on `db`, no transaction of
//               throw McpArgError("流水不存在：id=" + std::to_string(id));  // its own needed
//             repo.remove(id);
//             return {"ok", id};                                // 3. the result and the audit id
//           };
//         }));
//     return out;
//   }
//
// writeTool marks the tool destructive, adds the dry_run property (at the end, unless the
// definition already places it), reads dry_run after the arguments and hands the body to the
// guard. A body runs once in a dry run and twice in a real write, each time against the database
// as it then is; it reports failure only by throwing.
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/db/app_database.h"
#include "mcp/server/mcp_context.h"
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

// What a body gives: the value the agent receives (through ok) and the id for the audit line and
// the marker (a number or a text; as a rule the id of the row concerned).
struct WriteOutcome {
  Json result;
  Json auditId;
};

using WriteBody = std::function<WriteOutcome(AppDatabase& db)>;

class WriteGuard {
 public:
  explicit WriteGuard(McpContext& ctx) : ctx_(&ctx) {}

  // op: the tool's name, recorded in the audit line and the marker.
  ToolResult run(const std::string& op, const WriteBody& body, bool dryRun) const;

 private:
  ToolResult dryRun(AppDatabase& db, const WriteBody& body) const;
  void rehearse(AppDatabase& db, const WriteBody& body) const;

  McpContext* ctx_;
};

// Appends the audit line of a write that stands and then, with `withMarker`, rewrites the marker.
// Never fails: a file error is only reported on standard error (and a failed audit line leaves the
// marker alone).
void recordWrite(const std::string& dataDir, const std::string& op, const Json& auditId, bool withMarker = true);

// A write tool's entry: `prepare` reads and checks the arguments and gives the body.
ToolEntry writeTool(const WriteGuard& guard, ToolDef tool, std::function<WriteBody(const Args&)> prepare);

// ---- row snapshots and their differences ----------------------------------------------------------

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

// ---- argument checks shared by write tools --------------------------------------------------------

// Refuses unless `confirm` is true. Deleting tools call it before reading anything else.
void requireConfirm(const Args& args);

// The fields to clear, from `clear_fields`: refuses a name outside `allowed` and a name that also
// has a value in this call (`given`).
std::set<std::string> clearFieldsOf(const Args& args, const std::set<std::string>& allowed,
                                    const std::set<std::string>& given);
// The usual case: a field counts as given when the argument of the same name has a value.
std::set<std::string> clearFieldsOf(const Args& args, const std::set<std::string>& allowed);

}  // namespace vellumar::mcp
