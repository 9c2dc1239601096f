#include "mcp/tools/guard_tools.h"

#include <sys/stat.h>

#include "core/errors.h"
#include "core/storage/backup_files.h"
#include "core/utils/text.h"
#include "mcp/data/agent_write_files.h"
#include "mcp/data/write_guard.h"
#include "mcp/tools/write_args.h"

namespace vellumar::mcp {

namespace {

constexpr const char* kOnlyListedNames = "file 只能是 list_backups 返回的文件名";

// More than are ever kept (20), so a normal folder is listed whole; a folder flooded with backup
// names still gives a short answer.
constexpr size_t kListedBackups = 100;

// The backups, newest first; past the bound an object that says how many older ones were left
// out instead of a list of megabytes.
ToolResult listedBackups(const McpContext& ctx) {
  BackupListing listing = listNewestBackups(ctx.dataDir, kListedBackups);
  if (listing.leftOut == 0) return ok(listing.newest);
  const size_t listed = listing.newest.size();
  Json out = Json::object();
  out["backups"] = std::move(listing.newest);
  out["left_out"] = listing.leftOut;
  out["note"] = "备份文件夹里有 " + std::to_string(listed + listing.leftOut) + " 个备份，只列出最新的 " +
                std::to_string(listed) + " 个，另有 " + std::to_string(listing.leftOut) + " 个较旧的没有列出";
  return ok(out);
}

// A name that is its own last path component: no folder part of any kind, not "." or "..".
bool isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Only what list_backups lists can be staged: a regular file directly in the backup folder. A
// missing file is left to the backup check ("文件不存在").
void requireRegularOrMissing(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw McpArgError(kOnlyListedNames);
}

ToolResult rollback(McpContext& ctx, const Args& args) {
  requireConfirm(args);
  // A rollback cannot be rehearsed; staging it "as a dry run" would stage it for real.
  if (args.has("dry_run")) {
    const Json& v = args.raw().at("dry_run");
    if (!v.is_boolean() || v.get<bool>()) throw McpArgError("rollback_backup 不支持 dry_run");
  }
  const std::string file = text::trim(args.reqStr("file"), true);
  if (!isPlainFileName(file)) throw McpArgError(kOnlyListedNames);
  // A restore that waits already (the person's, or another agent's) is not replaced: refused before
  // the backup is read, and again under the ledger's lock where a second one could stage at once.
  if (restorePending(ctx.dbPath)) throw StateError(waitingRestoreText(ctx.dbPath));
  const std::string path = mcpBackupDir(ctx.dataDir) + "/" + file;
  requireRegularOrMissing(path);
  // Validates the backup (its message is the refusal) and copies it beside the ledger file.
  stageRestore(path, ctx.dbPath, WaitingRestore::Refuse);
  // Logged before the server stops; like every audit line, a failure of it stops nothing, and the
  // reply says so.
  const auto unrecorded = recordWrite(ctx.dataDir, "rollback_backup", file, /*withMarker=*/false);
  ctx.stop.fire();
  return withRecordingNote(ok("已登记恢复：下次启动软件时用 " + file +
            " 替换当前账本（当前账本会改名为 ledger.before-restore-<时间>.sqlite 保留）。软件开着请先重启软件。"
            "本 MCP 进程已停止服务并即将退出，请重启 Agent 的 MCP 连接。"),
                           "恢复已登记", unrecorded);
}

}  // namespace

std::vector<ToolEntry> guardTools(McpContext& ctx) {
  std::vector<ToolEntry> out;

  out.push_back(ToolEntry{
      ToolDef{"list_audit", "读 MCP 写入审计日志的最后 limit 行（上限 500），最新在前，每行 {time, op, id}；不含金额与备注。",
              propsOf({{"limit", "integer", "默认 50", std::nullopt}}), {}, readOnly()},
      [&ctx](const Args& args) { return ok(readAudit(ctx.dataDir, args.optInt("limit").value_or(50))); }});

  out.push_back(ToolEntry{
      ToolDef{"list_backups", "每次真实写入前自动生成的账本备份（最多保留 20 份），新的在前，每项 {file, bytes, time}。",
              Json::object(), {}, readOnly()},
      [&ctx](const Args&) { return listedBackups(ctx); }});

  out.push_back(ToolEntry{
      ToolDef{"rollback_backup",
              "用 list_backups 里的某个备份文件回滚账本：登记为「待恢复」，下次启动软件时替换（当前账本改名保留，不删除）。"
              "登记成功后本 MCP 进程停止服务并退出，须重启 Agent 的 MCP 连接；软件开着时请先重启软件。必须传 confirm: true。",
              propsOf({{"file", "string", "list_backups 返回的文件名", std::nullopt},
                       {"confirm", "boolean", std::nullopt, std::nullopt}}),
              {"file", "confirm"},
              destructive()},
      [&ctx](const Args& args) { return rollback(ctx, args); }});

  return out;
}

}  // namespace vellumar::mcp
