/*
 * Checks that the after-write hook recordAssetHistory stores the day's net worth in asset_daily
 * only after a real write. The fixture's single tool adds a cash account of 12345 minor units on
 * each real call and answers dry runs without writing. The test alternates both kinds of call and
 * reads back the stored value.
 */
#include "mcp/server/after_write.h"

#include <gtest/gtest.h>

#include "core/utils/clock.h"
#include "mcp/server/ledger_mcp_server.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

namespace vellumar::mcp {
namespace {

using vellumar::testing::ScopedTz;
using vellumar::testing::TempDir;

// A server over the real ledger file with one write tool that adds a cash account.
class AfterWrite : public ::testing::Test {
 protected:
  AfterWrite()
      : ctx((dir / "ledger.sqlite").string()),
        server(ctx, [](McpContext& c) {
          std::vector<ToolEntry> tools;
          tools.push_back({ToolDef{"add_cash", "writes", withProps(Json::object(), dryRunProp()), {}, destructive()},
                           [&c](const Args& a) {
                             if (a.optBool("dry_run", false)) return ok(Json{{"dry_run", true}});
                             // Each real call adds another account to ledger 1, so the net worth
                             // grows by 12345 per write.
                             vellumar::testing::insertAccount(*c.db, 1, {"现金", AccountKind::cash, 12345});
                             return ok(Json{{"id", c.db->lastInsertRowId()}});
                           }});
          return tools;
        }) {
    server.setAfterWrite(recordAssetHistory);
    server.handleLine(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})");
  }

  void call(const Json& arguments) {
    Json req = {{"jsonrpc", "2.0"}, {"id", 9}, {"method", "tools/call"},
                {"params", {{"name", "add_cash"}, {"arguments", arguments}}}};
    const auto reply = server.handleLine(req.dump());
    ASSERT_TRUE(reply);
    ASSERT_FALSE(Json::parse(*reply)["result"].contains("isError")) << *reply;
  }
  std::optional<int64_t> net() {
    return ctx.db->queryInt("SELECT \"net_minor\" FROM \"asset_daily\" WHERE \"ledger_id\" = 1 AND \"day\" = '2026-12-14'");
  }

  // These are declared before ctx and server, so they are built first: ctx's initializer reads
  // dir's path, and the zone and fixed clock decide which day each record lands on.
  ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2026, 12, 14, 10)};
  TempDir dir;
  McpContext ctx;
  LedgerMcpServer server;
};

TEST_F(AfterWrite, RealWritesRecordTodaysNetWorthDryRunsDoNot) {
  call({{"dry_run", true}});
  EXPECT_FALSE(net());
  call(Json::object());
  EXPECT_EQ(net(), 12345);
  call({{"dry_run", true}});
  call({{"dry_run", false}});
  // Two real writes give 24690 but still only one row, so the day's record is replaced rather than
  // added.
  EXPECT_EQ(net(), 2 * 12345);
  EXPECT_EQ(ctx.db->queryInt("SELECT count(*) FROM \"asset_daily\""), 1);
}

}  // namespace
}  // namespace vellumar::mcp
