// The guard tools through the real `vellumar --mcp` process: listed last, the audit log and the
// backups read back, and a rollback that stages the restore, refuses every later call and ends
// the process about a second later.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "core/db/app_database.h"
#include "mcp/data/agent_write_files.h"
#include "mcp/server/ledger_mcp_server.h"
#include "support/ledger_fixture.h"
#include "support/mcp_process_fixture.h"
#include "support/test_env.h"

namespace vellumar::mcp {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

class GuardToolsProcess : public testing::McpProcessTest {
 protected:
  void SetUp() override {
    auto db = AppDatabase::open(path());
    testing::insertAccount(*db, testing::firstLedgerId(*db), {"现金", AccountKind::cash, 1250});
    backup = fs::path(backupBeforeWrite(*db, dir.str())).filename().string();
    appendAudit(dir.str(), "set_account_balance", 1);
  }

  std::string backup;
};

TEST_F(GuardToolsProcess, AreTheLastToolsListed) {
  auto p = start();
  p->initialize();
  const Json r = p->request(Json::parse(R"({"jsonrpc":"2.0","id":"l","method":"tools/list"})"));
  const Json& tools = r["result"]["tools"];
  ASSERT_GE(tools.size(), 5u);
  std::vector<std::string> last;
  for (size_t i = tools.size() - 3; i < tools.size(); ++i) last.push_back(tools[i]["name"].get<std::string>());
  EXPECT_EQ(last, (std::vector<std::string>{"list_audit", "list_backups", "rollback_backup"}));
  EXPECT_EQ(tools.back()["annotations"].dump(), R"({"destructiveHint":true})");
  EXPECT_FALSE(tools.back()["inputSchema"]["properties"].contains("dry_run"));
  EXPECT_EQ(p->finish(), 0);
}

TEST_F(GuardToolsProcess, RollbackStagesTheBackupAndEndsTheServer) {
  auto p = start();
  p->initialize();
  Json r = p->callTool("list_audit", Json::object());
  EXPECT_EQ(textOf(r).substr(textOf(r).find(",\"op\"")), R"(,"op":"set_account_balance","id":1}])");
  r = p->callTool("list_backups", nullptr);
  EXPECT_EQ(Json::parse(textOf(r))[0]["file"], backup);

  // Refusals stage nothing and keep the server serving.
  const std::pair<Json, std::string> refused[] = {
      {{{"file", backup}}, "删除类操作必须传 confirm: true"},
      {{{"file", backup}, {"confirm", true}, {"dry_run", true}}, "rollback_backup 不支持 dry_run"},
      {{{"file", "../ledger.sqlite"}, {"confirm", true}}, "file 只能是 list_backups 返回的文件名"},
      {{{"file", "ledger-mcp-nope.sqlite"}, {"confirm", true}}, "文件不存在"},
  };
  for (const auto& [args, text] : refused) {
    r = p->callTool("rollback_backup", args);
    EXPECT_EQ(textOf(r), text) << args.dump();
    EXPECT_TRUE(r.value("isError", false));
  }
  EXPECT_FALSE(fs::exists(path() + ".restore"));

  r = p->callTool("rollback_backup", {{"file", backup}, {"confirm", true}});
  const auto staged = std::chrono::steady_clock::now();
  EXPECT_FALSE(r.contains("isError")) << textOf(r);
  EXPECT_EQ(textOf(r).rfind("已登记恢复：下次启动软件时用 " + backup, 0), 0u);
  EXPECT_EQ(testing::databaseContent(path() + ".restore"),
            testing::databaseContent((dir / "mcp_backups" / backup).string()));
  EXPECT_EQ(readAudit(dir.str(), 1)[0]["op"], "rollback_backup");
  EXPECT_EQ(readAudit(dir.str(), 1)[0]["id"], backup);

  for (const char* tool : {"list_audit", "schema"}) {
    r = p->callTool(tool, Json::object());
    EXPECT_EQ(textOf(r), kStoppedMessage) << tool;
    EXPECT_TRUE(r.value("isError", false));
  }
  // The server ends on its own, with its input still open, about a second after the rollback.
  EXPECT_FALSE(p->readLine());
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - staged);
  EXPECT_GE(after.count(), 800);
  EXPECT_LT(after.count(), 4000);
  EXPECT_EQ(p->finish(), 0);
  EXPECT_EQ(p->stderrText().find("审计"), std::string::npos) << p->stderrText();
}

}  // namespace
}  // namespace vellumar::mcp
