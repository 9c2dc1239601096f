#pragma once
// The set-up the tests of the real `vellumar --mcp` process share: a temporary folder holding the
// ledger file, servers started on that file, and the calls a test makes of their tools.
//
//   class TradeToolsProcess : public testing::McpProcessTest {
//    protected:
//     TradeToolsProcess() : McpProcessTest("Asia/Shanghai") {}  // the test's and the server's TZ
//     void SetUp() override {
//       auto db = AppDatabase::open(path());                     // 1. the ledger, built first
//       ...
//       startServer();                                           // 2. `server`, initialized
//     }
//   };
//   TEST_F(TradeToolsProcess, RefusesAnOversizedSale) {
//     EXPECT_EQ(refusal("add_trade", {...}), "卖出数量超过持仓");
//   }
//
// TearDown finishes `server` and expects exit code 0 (showing its standard error otherwise).
// start() gives further processes, not initialized, that the test finishes itself.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/mcp_process.h"
#include "support/test_env.h"

namespace vellumar::testing {

// How start() runs the program, beyond the ledger file and the time zone.
struct McpStart {
  // Further variables (an empty value unsets the variable).
  std::vector<std::pair<std::string, std::string>> env = {};
  // Runs in the child just before the program starts (see McpProcess).
  std::function<bool()> beforeExec = {};
  // Another ledger file than path().
  std::string ledger = {};
};

class McpProcessTest : public ::testing::Test {
 protected:
  using Json = nlohmann::ordered_json;

  // With a time zone, the test runs in it and every server gets it as TZ.
  explicit McpProcessTest(const std::string& tz = {});
  void TearDown() override;

  // The ledger file: ledger.sqlite in the test's folder.
  std::string path() const { return (dir / "ledger.sqlite").string(); }

  // `vellumar --mcp` on the ledger (LEDGER_DB), not initialized; its standard error goes to a file
  // of its own in the folder.
  std::unique_ptr<McpProcess> start(const McpStart& how = {});
  // Starts `server` and initializes it.
  void startServer();

  // A call of `server` that must succeed (its result has no isError at all); gives its result.
  Json call(const std::string& tool, const Json& arguments);
  // A call that must succeed; gives its text parsed as JSON.
  Json callJson(const std::string& tool, const Json& arguments) { return Json::parse(textOf(call(tool, arguments))); }
  // A call that must fail; gives its text.
  std::string refusal(const std::string& tool, const Json& arguments);
  // Every tool definition, as tools/list gives them.
  Json listedTools();

  // The text of a tool result (its first content item).
  static std::string textOf(const Json& result) { return result.at("content").at(0).at("text").get<std::string>(); }
  static bool isError(const Json& result) { return result.value("isError", false); }

  TempDir dir;
  std::unique_ptr<McpProcess> server;

 private:
  std::string tzName_;
  std::optional<ScopedTz> tz_;
  int started_ = 0;
};

}  // namespace vellumar::testing
