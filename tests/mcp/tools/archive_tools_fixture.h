#pragma once
// A ledger file in a temporary folder, open here as the window would hold it, and the real
// `vellumar --mcp` process over it, in the test's time zone.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mcp/server/tool_kit.h"
#include "support/ledger_fixture.h"
#include "support/mcp_process.h"
#include "support/test_env.h"

namespace vellumar::mcp {

inline constexpr const char* kArchiveTestTz = "Asia/Shanghai";

class ArchiveToolsProcess : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    server = std::make_unique<testing::McpProcess>(
        std::vector<std::pair<std::string, std::string>>{{"LEDGER_DB", path()}, {"TZ", kArchiveTestTz}},
        dir / "stderr.txt");
    server->initialize();
  }
  void TearDown() override {
    if (server) {
      EXPECT_EQ(server->finish(), 0) << server->stderrText();
    }
    server.reset();
    LedgerTest::TearDown();
  }

  // A call that must succeed; gives its result.
  Json call(const std::string& tool, const Json& arguments) {
    Json r = server->callTool(tool, arguments);
    EXPECT_FALSE(r.value("isError", false)) << tool << " " << arguments.dump() << ": " << textOf(r);
    return r;
  }
  // A successful call's text parsed as JSON.
  Json callJson(const std::string& tool, const Json& arguments) { return Json::parse(textOf(call(tool, arguments))); }
  // A call that must fail; gives its one text.
  std::string refusal(const std::string& tool, const Json& arguments) {
    const Json r = server->callTool(tool, arguments);
    EXPECT_TRUE(r.value("isError", false)) << tool << " " << arguments.dump() << ": " << textOf(r);
    return textOf(r);
  }
  static std::string textOf(const Json& result) { return result.at("content").at(0).at("text").get<std::string>(); }

  // Every tool definition as tools/list gives them.
  Json listedTools() {
    const Json r = server->request(Json::parse(R"({"jsonrpc":"2.0","id":"tools","method":"tools/list"})"));
    return r.at("result").at("tools");
  }

  testing::ScopedTz tz{kArchiveTestTz};
  std::unique_ptr<testing::McpProcess> server;
};

}  // namespace vellumar::mcp
