#pragma once
// A ledger file in a temporary folder, open here as the window would hold it, and the real
// `vellumar --mcp` process over it, in the test's time zone.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/app_database.h"
#include "mcp/server/tool_kit.h"
#include "support/ledger_fixture.h"
#include "support/mcp_process_fixture.h"
#include "support/test_env.h"

namespace vellumar::mcp {

class ArchiveToolsProcess : public testing::McpProcessTest {
 protected:
  ArchiveToolsProcess() : McpProcessTest("Asia/Shanghai") {}
  void SetUp() override {
    db = AppDatabase::open(path());
    ledger = testing::firstLedgerId(*db);
    startServer();
  }
  void TearDown() override {
    McpProcessTest::TearDown();
    db.reset();
  }

  int64_t account(const std::string& name, AccountKind kind, int64_t balance, const std::string& currency = "CNY",
                  std::optional<int64_t> inLedger = std::nullopt) {
    return testing::insertAccount(*db, inLedger.value_or(ledger), {name, kind, balance, currency});
  }
  int64_t count(std::string_view table) { return testing::rowCount(*db, table); }

  std::unique_ptr<AppDatabase> db;
  int64_t ledger = 0;
};

}  // namespace vellumar::mcp
