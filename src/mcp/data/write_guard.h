#pragma once
// Every change an agent makes to the ledger runs through WriteGuard::run:
//   dry run     body inside a transaction between two row snapshots, rolled back; the agent gets
//               {"dry_run": true, "result", "changes"} (mcp/data/row_changes.h) and nothing is
//               written anywhere;
//   real write  rehearsal (the body in a transaction that is always rolled back, so a failing change
//               fails before anything is copied), a backup by VACUUM INTO with no transaction open,
//               the body again in its own transaction, committed, then one audit line and the marker
//               (the marker also when the audit line fails; the reply then says what was not written).
// Each of the three transactions is the outermost one (BEGIN IMMEDIATE); the repositories' own
// transactions nest inside as savepoints, so a repository method leaves nothing behind in a dry run.
//
// A write tool is its arguments, its body and its result, nothing more (the argument checks the
// write tools share are in mcp/tools/write_args.h):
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
// guard. While a restore is staged (restorePending) every write, dry runs included, is refused with
// kRestorePendingText; a real write looks again once it holds the ledger's write lock, which a
// staging holds too (stageRestore), so none commits after a staging into the ledger it replaces. A body runs once in a dry run and twice in a real write, each time against the database
// as it then is; it reports failure only by throwing.
#include <functional>
#include <optional>
#include <string>

#include "core/db/app_database.h"
#include "mcp/server/mcp_context.h"
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

// The refusal of every write (dry runs included) while a restore is staged beside the ledger.
inline constexpr const char* kRestorePendingText =
    "已登记从备份恢复，下次启动软件时会替换当前账本：现在写入的内容会随当前账本一起改名移走，不会留在恢复后的账本里。"
    "请先重启软件完成恢复，再写入。";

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
  // The ledger the guard writes to (opened on first use).
  AppDatabase& ledger() const { return ctx_->db.get(); }

 private:
  ToolResult dryRun(AppDatabase& db, const WriteBody& body) const;
  void rehearse(AppDatabase& db, const WriteBody& body) const;

  McpContext* ctx_;
};

// Appends the audit line of a write that stands and, with `withMarker`, rewrites the marker, each
// whatever became of the other (the open window takes up a committed write even when its audit
// line could not be written). Never fails: a file that could not be written is reported on
// standard error and given in words for the agent's reply: "审计日志未能写入：<why>" and/or
// "未能通知打开的软件窗口：<why>", joined by "；". Nothing when every file was written.
std::optional<std::string> recordWrite(const std::string& dataDir, const std::string& op, const Json& auditId,
                                       bool withMarker = true);
// The reply with "<lead>，但<unrecorded>" ("写入已生效，但审计日志未能写入：…") as a second text
// item after the result's own, so the result reads as it always did and the agent learns what was
// not recorded; the reply unchanged when everything was.
ToolResult withRecordingNote(ToolResult result, const std::string& lead, const std::optional<std::string>& unrecorded);

// A write tool's entry: `prepare` reads and checks the arguments and gives the body.
ToolEntry writeTool(const WriteGuard& guard, ToolDef tool, std::function<WriteBody(const Args&)> prepare);

}  // namespace vellumar::mcp
