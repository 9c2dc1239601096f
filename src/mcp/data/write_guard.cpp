#include "mcp/data/write_guard.h"

#include <cstdio>
#include <vector>

#include "core/error_text.h"
#include "core/errors.h"
#include "core/storage/backup_files.h"
#include "mcp/data/agent_write_files.h"
#include "mcp/data/row_changes.h"

namespace vellumar::mcp {

ToolResult WriteGuard::run(const std::string& op, const WriteBody& body, bool dryRun) const {
  AppDatabase& db = ctx_->db.get();
  // A ledger that refuses writes (one of a newer version) says why before anything runs.
  if (const auto& refusal = db.writeRefusal()) throw StateError(*refusal);
  // A restore staged beside the ledger replaces it at the window's next start: a write now would
  // go aside with the ledger it replaces, out of the agent's and the user's sight.
  if (restorePending(ctx_->dbPath)) throw StateError(kRestorePendingText);
  if (dryRun) return this->dryRun(db, body);
  rehearse(db, body);
  backupBeforeWrite(db, ctx_->dataDir);
  WriteOutcome outcome;
  {
    db::Transaction tx(db);
    // Looked for again under the write lock, which a staging holds while its file takes its name:
    // a restore staged while this write was rehearsed and backed up refuses it here, before
    // anything commits into the ledger the restore replaces.
    if (restorePending(ctx_->dbPath)) throw StateError(kRestorePendingText);
    outcome = body(db);
    tx.commit();
  }
  const auto unrecorded = recordWrite(ctx_->dataDir, op, outcome.auditId);
  return withRecordingNote(ok(outcome.result), "写入已生效", unrecorded);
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

std::optional<std::string> recordWrite(const std::string& dataDir, const std::string& op, const Json& auditId,
                                       bool withMarker) {
  // Each file on its own: the write stands either way, and the open window must learn of it even
  // when its audit line could not be written (a FIFO in its place, a full disk).
  std::vector<std::string> failed;
  auto attempt = [&](const char* what, const std::function<void()>& write) {
    try {
      write();
    } catch (...) {
      // The line names the file that failed and why, in the words the agent's reply has.
      failed.push_back(what + errorText(std::current_exception()));
      std::fprintf(stderr, "ledger mcp: %s\n", failed.back().c_str());
      std::fflush(stderr);
    }
  };
  attempt("审计日志未能写入：", [&] { appendAudit(dataDir, op, auditId); });
  if (withMarker) attempt("未能通知打开的软件窗口：", [&] { writeMarker(dataDir, op, auditId); });
  if (failed.empty()) return std::nullopt;
  std::string words;
  for (const std::string& f : failed) words += (words.empty() ? "" : "；") + f;
  return words;
}

ToolResult withRecordingNote(ToolResult result, const std::string& lead, const std::optional<std::string>& unrecorded) {
  if (!unrecorded) return result;
  Json item = Json::object();
  item["text"] = lead + "，但" + *unrecorded;
  item["type"] = "text";
  result["content"].push_back(std::move(item));
  return result;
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
