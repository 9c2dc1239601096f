/*
 * Implements the shared fixture. The constructor fixes the time zone, and start() builds each
 * process's environment and its own numbered standard-error file. call() and refusal() send tool
 * calls to `server`; their gtest expectations print the tool, the arguments and the reply text
 * when they fail.
 */
#include "support/mcp_process_fixture.h"

namespace vellumar::testing {

McpProcessTest::McpProcessTest(const std::string& tz) : tzName_(tz) {
  if (!tz.empty()) tz_.emplace(tzName_.c_str());
}

void McpProcessTest::TearDown() {
  if (server) {
    EXPECT_EQ(server->finish(), 0) << server->stderrText();
  }
  server.reset();
}

std::unique_ptr<McpProcess> McpProcessTest::start(const McpStart& how) {
  // An empty how.ledger falls back to path(), so every server shares the test's ledger unless told
  // otherwise.
  std::vector<std::pair<std::string, std::string>> env = {{"LEDGER_DB", how.ledger.empty() ? path() : how.ledger}};
  if (!tzName_.empty()) env.emplace_back("TZ", tzName_);
  env.insert(env.end(), how.env.begin(), how.env.end());
  // ++started_ numbers the files from 1, so the first process of a test writes stderr-1.txt and no
  // two processes share a file.
  return std::make_unique<McpProcess>(env, dir / ("stderr-" + std::to_string(++started_) + ".txt"), how.beforeExec);
}

void McpProcessTest::startServer() {
  server = start();
  server->initialize();
}

McpProcessTest::Json McpProcessTest::call(const std::string& tool, const Json& arguments) {
  Json r = server->callTool(tool, arguments);
  EXPECT_FALSE(r.contains("isError")) << tool << " " << arguments.dump() << " → " << textOf(r);
  return r;
}

std::string McpProcessTest::refusal(const std::string& tool, const Json& arguments) {
  const Json r = server->callTool(tool, arguments);
  EXPECT_TRUE(isError(r)) << tool << " " << arguments.dump() << " → " << textOf(r);
  return textOf(r);
}

McpProcessTest::Json McpProcessTest::listedTools() {
  const Json r = server->request(Json::parse(R"({"jsonrpc":"2.0","id":"tools","method":"tools/list"})"));
  return r.at("result").at("tools");
}

}  // namespace vellumar::testing
