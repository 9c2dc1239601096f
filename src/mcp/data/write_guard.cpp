#include "mcp/data/write_guard.h"

#include <cstdio>

#include "core/errors.h"
#include "mcp/data/agent_write_files.h"
#include "mcp/data/row_changes.h"

namespace vellumar::mcp {

ToolResult WriteGuard::run(const std::string& op, const WriteBody& body, bool dryRun) const {
  AppDatabase& db = ctx_->db.get();
  // A ledger that refuses writes (one of a newer version) says why before anything runs.
  if (const auto& refusal = db.writeRefusal()) throw StateError(*refusal);
  if (dryRun) return this->dryRun(db, body);
  rehearse(db, body);
  backupBeforeWrite(db, ctx_->dataDir);
  WriteOutcome outcome;
  {
    db::Transaction tx(db);
    outcome = body(db);
    tx.commit();
  }
  recordWrite(ctx_->dataDir, op, outcome.auditId);
  return ok(outcome.result);
}

ToolResult WriteGuard::dryRun(AppDatabase& db, const WriteBody& body) const {
  Json changes;
  Json result;
  {
    db::Transaction tx(db);
    if (TouchedRows::available()) {
      // Only the rows the body touches are compared: the same changes as two whole snapshots
      // (every other row is equal on both sides), at a cost that follows the change, not the ledger.
      const TouchedRows touched(db);
      result = body(db).result;
      const auto [before, after] = touched.snapshots();
      changes = diffRows(before, after);
    } else {
      const RowSnapshot before = snapshotRows(db);
      result = body(db).result;
      changes = diffRows(before, snapshotRows(db));
    }
    tx.rollback();
  }
  Json value = Json::object();
  value["dry_run"] = true;
  value["result"] = std::move(result);
  value["changes"] = std::move(changes);
  return ok(value);
}

void WriteGuard::rehearse(AppDatabase& db, const WriteBody& body) const {
  db::Transaction tx(db);
  body(db);
  tx.rollback();
}

void recordWrite(const std::string& dataDir, const std::string& op, const Json& auditId, bool withMarker) {
  try {
    appendAudit(dataDir, op, auditId);
    if (withMarker) writeMarker(dataDir, op, auditId);
  } catch (...) {
    std::fprintf(stderr, "ledger mcp: 审计 / 标记写入失败 %s\n", currentErrorTypeName().c_str());
    std::fflush(stderr);
  }
}

ToolEntry writeTool(const WriteGuard& guard, ToolDef tool, std::function<WriteBody(const Args&)> prepare) {
  tool.annotations = destructive();
  if (!tool.properties.is_object()) tool.properties = Json::object();
  if (!tool.properties.contains("dry_run")) tool.properties = withProps(std::move(tool.properties), dryRunProp());
  std::string op = tool.name;
  return ToolEntry{std::move(tool), [guard, op = std::move(op), prepare = std::move(prepare)](const Args& args) {
                     // A ledger that refuses writes says why before the arguments are looked
                     // up in it (a table they name may not be there).
                     if (const auto& refusal = guard.ledger().writeRefusal()) throw StateError(*refusal);
                     const WriteBody body = prepare(args);
                     const bool dryRun = args.optBool("dry_run", false);
                     return guard.run(op, body, dryRun);
                   }};
}

}  // namespace vellumar::mcp
