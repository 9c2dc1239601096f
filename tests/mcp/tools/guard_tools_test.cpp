// list_audit, list_backups and rollback_backup, called in process through the tool kit's guard.
#include "mcp/tools/guard_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/db/app_database.h"
#include "core/utils/clock.h"
#include "mcp/data/agent_write_files.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

namespace vellumar::mcp {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

// Name of the one backup makeBackup writes under the frozen clock. It is built from that local
// time to the second, so a second backup in the same second gets a "-2" suffix.
constexpr const char* kBackup = "ledger-mcp-20260305-090703.sqlite";

// Member order matters. tz and now are declared before dir and ctx, so the time zone and frozen
// clock are already in place when the context opens the ledger and when backups and audit lines
// take their times.
class GuardTools : public ::testing::Test {
 protected:
  // ctx can be built from dir's path only because dir is declared before it. tools is declared
  // after ctx, so guardTools sees a constructed context.
  GuardTools() : ctx((dir / "ledger.sqlite").string()), tools(guardTools(ctx)) {}

  // Finds the tool by name and runs it inside guard, so a thrown refusal comes back as an error
  // result instead of escaping the test. An unknown name throws logic_error, so a mistyped name
  // fails loudly.
  ToolResult call(const std::string& name, const Json& args) {
    for (const auto& t : tools)
      if (t.tool.name == name) return guard([&] { return t.run(Args(args)); });
    throw std::logic_error("no tool " + name);
  }
  // Text of the first content block. at() throws if the result has no content array or the block
  // has no text.
  static std::string textOf(const ToolResult& r) { return r.at("content").at(0).at("text").get<std::string>(); }
  // A result counts as failed when it carries an isError key at all, whatever its value.
  static bool failed(const ToolResult& r) { return r.contains("isError"); }

  // One real backup of the ledger in the backup folder.
  void makeBackup() { backupBeforeWrite(ctx.db.get(), dir.str()); }
  // The file rollback_backup stages beside the ledger, for the next start to swap in.
  fs::path restorePath() const { return dir / "ledger.sqlite.restore"; }

  testing::ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock now{DateTime::local(2026, 3, 5, 9, 7, 3)};
  testing::TempDir dir;
  McpContext ctx;
  std::vector<ToolEntry> tools;
};

// Pins each definition's exact JSON, including key order, so any change to a description, schema
// or annotation must update these strings.
TEST_F(GuardTools, AreListedInTheirOrderWithTheirDefinitions) {
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0].tool.toJson().dump(),
            R"({"name":"list_audit","description":"读 MCP 写入审计日志的最后 limit 行（上限 500），最新在前，每行 )"
            R"({time, op, id}；不含金额与备注。","inputSchema":{"type":"object","properties":{"limit":{"type":)"
            R"("integer","description":"默认 50"}}},"annotations":{"readOnlyHint":true}})");
  EXPECT_EQ(tools[1].tool.toJson().dump(),
            R"({"name":"list_backups","description":"每次真实写入前自动生成的账本备份（最多保留 20 份），新的在前，)"
            R"(每项 {file, bytes, time}。","inputSchema":{"type":"object","properties":{}},"annotations":)"
            R"({"readOnlyHint":true}})");
  EXPECT_EQ(tools[2].tool.toJson().dump(),
            R"({"name":"rollback_backup","description":"用 list_backups 里的某个备份文件回滚账本：登记为「待恢复」，)"
            R"(下次启动软件时替换（当前账本改名保留，不删除）。登记成功后本 MCP 进程停止服务并退出，须重启 Agent 的 MCP )"
            R"(连接；软件开着时请先重启软件。必须传 confirm: true。","inputSchema":{"type":"object","properties":)"
            R"({"file":{"type":"string","description":"list_backups 返回的文件名"},"confirm":{"type":"boolean"}},)"
            R"("required":["file","confirm"]},"annotations":{"destructiveHint":true}})");
}

TEST_F(GuardTools, ListAuditReadsTheNewestLinesAsTextOnly) {
  // With no audit log yet, list_audit answers an empty array rather than refusing.
  EXPECT_EQ(call("list_audit", Json::object()).dump(), R"({"content":[{"text":"[]","type":"text"}]})");
  // 600 lines is more than the 500 cap, so the cap case below can be told apart from "all lines".
  for (int i = 1; i <= 600; ++i) appendAudit(dir.str(), "add_transaction", i);
  struct Case {
    Json args;
    size_t entries;
  };
  // A missing or null limit gives the default 50, 0 is raised to 1, and 800 is cut to 500. In
  // every case the newest line, id 600, comes first.
  for (const auto& c : {Case{Json::object(), 50}, Case{{{"limit", nullptr}}, 50}, Case{{{"limit", 0}}, 1},
                        Case{{{"limit", 800}}, 500}, Case{{{"limit", 3}}, 3}}) {
    const ToolResult r = call("list_audit", c.args);
    EXPECT_FALSE(r.contains("structuredContent"));
    const Json entries = Json::parse(textOf(r));
    ASSERT_EQ(entries.size(), c.entries) << c.args.dump();
    // The time comes from the frozen clock, in the fixture's time zone.
    EXPECT_EQ(entries[0].dump(), R"({"time":"2026-03-05 09:07:03","op":"add_transaction","id":600})");
  }
  // A numeric string is still refused. The limit must be a JSON integer.
  const ToolResult r = call("list_audit", {{"limit", "5"}});
  EXPECT_TRUE(failed(r));
  EXPECT_EQ(textOf(r), "limit 必须是整数");
}

TEST_F(GuardTools, ListBackupsGivesTheNewestFirstAsTextOnly) {
  EXPECT_EQ(textOf(call("list_backups", Json::object())), "[]");
  // Both backups fall in the same frozen second, so the second is named with "-2" and is listed
  // first as the newer.
  makeBackup();
  makeBackup();
  const ToolResult r = call("list_backups", Json::object());
  EXPECT_FALSE(r.contains("structuredContent"));
  const Json list = Json::parse(textOf(r));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["file"], "ledger-mcp-20260305-090703-2.sqlite");
  EXPECT_EQ(list[1]["file"], kBackup);
}

// Every case must be refused before anything happens. After the loop, the test checks that nothing
// was staged, the server was not stopped and no audit line was written.
TEST_F(GuardTools, RollbackRefusesBeforeStagingAnything) {
  makeBackup();
  // A folder with a backup-like name, so the name check must reject entries that are not regular
  // files.
  fs::create_directory(dir / "mcp_backups" / "ledger-mcp-folder.sqlite");
  // A regular file in the backup folder that is not a SQLite database, so it passes every name
  // check and reaches the readability check.
  std::ofstream(dir / "mcp_backups" / "junk.sqlite") << "not a database, not at all, really not one";
  // A real file outside the backup folder, so the "../elsewhere.sqlite" case would find an
  // existing file if the name were not refused first.
  std::ofstream(dir / "elsewhere.sqlite") << "x";
  struct Case {
    Json args;
    std::string refusal;
  };
  const std::string onlyNames = "file 只能是 list_backups 返回的文件名";
  // An empty object is refused for confirm, not for file, so confirm is checked first. A string
  // "true" gets the type message, not the missing one. Blank names, including an ideographic
  // space, ".", "..", any path with a slash or backslash, and a name with an embedded NUL are
  // refused as names, not as missing files.
  const Case cases[] = {
      {Json::object(), "删除类操作必须传 confirm: true"},
      {{{"file", kBackup}}, "删除类操作必须传 confirm: true"},
      {{{"file", kBackup}, {"confirm", false}}, "删除类操作必须传 confirm: true"},
      {{{"file", kBackup}, {"confirm", "true"}}, "confirm 必须是布尔值"},
      {{{"file", kBackup}, {"confirm", true}, {"dry_run", true}}, "rollback_backup 不支持 dry_run"},
      {{{"file", kBackup}, {"confirm", true}, {"dry_run", "true"}}, "rollback_backup 不支持 dry_run"},
      {{{"confirm", true}}, "缺少参数 file"},
      {{{"file", 7}, {"confirm", true}}, "file 必须是字符串"},
      {{{"file", ""}, {"confirm", true}}, onlyNames},
      {{{"file", " \u3000"}, {"confirm", true}}, onlyNames},
      {{{"file", "."}, {"confirm", true}}, onlyNames},
      {{{"file", ".."}, {"confirm", true}}, onlyNames},
      {{{"file", "../ledger.sqlite"}, {"confirm", true}}, onlyNames},
      {{{"file", "../elsewhere.sqlite"}, {"confirm", true}}, onlyNames},
      {{{"file", "sub/" + std::string(kBackup)}, {"confirm", true}}, onlyNames},
      {{{"file", "..\\ledger.sqlite"}, {"confirm", true}}, onlyNames},
      {{{"file", std::string(kBackup) + std::string("\0/x", 3)}, {"confirm", true}}, onlyNames},
      {{{"file", "ledger-mcp-folder.sqlite"}, {"confirm", true}}, onlyNames},
      {{{"file", "ledger-mcp-20990101-000000.sqlite"}, {"confirm", true}}, "文件不存在"},
      {{{"file", "junk.sqlite"}, {"confirm", true}}, "无法读取：文件已损坏，不是完整的账本数据库"},
  };
  for (const auto& c : cases) {
    const ToolResult r = call("rollback_backup", c.args);
    EXPECT_TRUE(failed(r)) << c.args.dump();
    EXPECT_EQ(textOf(r), c.refusal) << c.args.dump();
  }
  EXPECT_FALSE(fs::exists(restorePath()));
  EXPECT_FALSE(ctx.stop.fired());
  EXPECT_FALSE(fs::exists(dir / "mcp_audit.log"));
}

TEST_F(GuardTools, RollbackStagesTheBackupLogsItAndStopsTheServer) {
  makeBackup();
  // The name is wrapped in a space and a newline and still accepted, so it is trimmed. dry_run
  // false is allowed, although any other dry_run is refused.
  const ToolResult r = call("rollback_backup", {{"file", std::string(" ") + kBackup + "\n"}, {"confirm", true}, {"dry_run", false}});
  ASSERT_FALSE(failed(r)) << textOf(r);
  EXPECT_EQ(r.dump(), Json({{"content", {{{"text",
                                           "已登记恢复：下次启动软件时用 ledger-mcp-20260305-090703.sqlite 替换当前账本"
                                           "（当前账本会改名为 ledger.before-restore-<时间>.sqlite 保留）。软件开着请先重启"
                                           "软件。本 MCP 进程已停止服务并即将退出，请重启 Agent 的 MCP 连接。"},
                                          {"type", "text"}}}}})
                          .dump());
  // Staged through SQLite: the same content, not necessarily the same pages.
  EXPECT_EQ(testing::databaseContent(restorePath().string()),
            testing::databaseContent((dir / "mcp_backups" / kBackup).string()));
  // Staging a restore also fires the context's stop signal, which ends the server.
  EXPECT_TRUE(ctx.stop.fired());
  // The audit line is the local time, the op and the backup file name.
  EXPECT_EQ(readFile(dir / "mcp_audit.log"), std::string("2026-03-05 09:07:03 rollback_backup ") + kBackup + "\n");
  EXPECT_FALSE(fs::exists(dir / "mcp_last_write.json"));  // the marker is for writes, not rollbacks
}

TEST_F(GuardTools, ARollbackWhoseAuditLineFailsStillStands) {
  makeBackup();
  // A folder where the audit log belongs makes the audit append fail, without touching staging.
  fs::create_directory(dir / "mcp_audit.log");
  ::testing::internal::CaptureStderr();
  const ToolResult r = call("rollback_backup", {{"file", kBackup}, {"confirm", true}});
  // The failure is printed to stderr with the log's path.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ledger mcp: 审计日志未能写入：不是普通文件（文件夹）：" + (dir / "mcp_audit.log").string() + "\n");
  // The rollback still counts as a success. The audit warning arrives as a second content block
  // instead of an error.
  EXPECT_FALSE(failed(r));
  ASSERT_EQ(r["content"].size(), 2u);
  EXPECT_EQ(r["content"][1]["text"], "恢复已登记，但审计日志未能写入：不是普通文件（文件夹）：" + (dir / "mcp_audit.log").string());
  // Staging and the stop happen even though the audit line was lost.
  EXPECT_TRUE(fs::exists(restorePath()));
  EXPECT_TRUE(ctx.stop.fired());
}

}  // namespace
}  // namespace vellumar::mcp
