// The trade, action-item and exchange-rate tools through the real `vellumar --mcp` process: their
// place in the list, a linked trade that moves both accounts, and a refused sale that leaves every
// table and file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/db/app_database.h"
#include "core/db/tables/all.h"
#include "mcp/data/agent_write_files.h"
#include "support/ledger_fixture.h"
#include "support/mcp_process_fixture.h"
#include "support/test_env.h"

namespace vellumar::mcp {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Fixture with one ledger holding a USD cash account and an AAPL equity account, plus a USD rate
// of 7.1; the rows are written straight into the file before the server process starts, so the
// server reads them from its first request.
class MiscWriteToolsProcess : public testing::McpProcessTest {
 protected:
  MiscWriteToolsProcess() : McpProcessTest("Asia/Shanghai") {}
  void SetUp() override {
    auto db = AppDatabase::open(path());
    ledger = testing::firstLedgerId(*db);
    db->exec("INSERT INTO fx_rates (currency, cny_per_unit) VALUES ('USD', '7.1')");
    cash = testing::insertAccount(*db, ledger, {"美元现金", AccountKind::cash, 100000, "usd"});
    stock = testing::insertAccount(*db, ledger, {"AAPL", AccountKind::equity, 0, "USD"});
    startServer();
  }
  // Builds add_trade arguments that name both accounts, so each trade moves cash and position
  // together; quantity and price go as strings, and the fee is always 100 minor units.
  Json trade(const char* side, const char* quantity, const char* price) const {
    return {{"ledger_id", ledger}, {"trade_date", "2026-03-04"}, {"channel", "盈透"}, {"market", "us"},
            {"symbol", "AAPL"},    {"name", "Apple"},            {"side", side},      {"quantity", quantity},
            {"price", price},      {"currency", "usd"},          {"fee_minor", 100},  {"cash_account_id", cash},
            {"position_account_id", stock}};
  }

  // Zero until SetUp fills them with the ids the inserts return.
  int64_t ledger = 0, cash = 0, stock = 0;
};

TEST_F(MiscWriteToolsProcess, AreListedFifthBetweenTheAccountToolsAndTheDiaryMakingThirtySeven) {
  const Json r = server->request(Json::parse(R"({"jsonrpc":"2.0","id":"l","method":"tools/list"})"));
  std::vector<std::string> names;
  for (const auto& t : r["result"]["tools"]) names.push_back(t["name"].get<std::string>());
  const std::vector<std::string> ours = {"create_account_group", "add_trade",     "add_action",
                                         "update_action",        "delete_action", "update_fx_rate",
                                         "list_memos"};
  // std::search matches only if all seven names appear next to each other in this exact order.
  EXPECT_NE(std::search(names.begin(), names.end(), ours.begin(), ours.end()), names.end());
  // With this group every tool is there.
  ASSERT_EQ(names.size(), 37u);
  EXPECT_EQ(names.front(), "schema");
  EXPECT_EQ(names.back(), "rollback_backup");
}

TEST_F(MiscWriteToolsProcess, ALinkedTradeMovesBothAccountsAndAnOversizedSaleLeavesEverything) {
  const Json bought = server->callTool("add_trade", trade("buy", "10", "150.25"));
  ASSERT_FALSE(bought.contains("isError")) << textOf(bought);
  EXPECT_EQ(textOf(bought), "1");
  // A separate connection, so the checks read what the server process committed.
  auto window = AppDatabase::open(path());
  // 10 × 150.25 = 1502.50, or 150250 minor units, plus the 100 fee: 100000 − 150350 = −50350, so
  // the buy is not held back by the cash on hand.
  EXPECT_EQ(testing::accountBalance(*window, cash), 100000 - 150250 - 100);
  // The position takes the cost without the fee.
  EXPECT_EQ(testing::accountBalance(*window, stock), 150250);
  const auto row = db::selectOne<TradeRecord>(*window, "WHERE id = 1");
  EXPECT_EQ(row->amountMinor, 1066775);  // 1502.50 × 7.1
  // Snapshots taken before the refused sale: the backup count and the marker file's time must both
  // be unchanged afterwards.
  const auto backups = listBackups(dir.str()).size();
  const auto marker = fs::last_write_time(dir / kMarkerName);

  // 10.5 is more than the 10 shares held.
  const Json refused = server->callTool("add_trade", trade("sell", "10.5", "160"));
  EXPECT_TRUE(refused.value("isError", false));
  EXPECT_EQ(textOf(refused), "卖出数量超过持仓");
  EXPECT_EQ(testing::rowCount(*window, "trades"), 1);
  EXPECT_EQ(testing::accountBalance(*window, cash), 100000 - 150250 - 100);
  EXPECT_EQ(testing::accountBalance(*window, stock), 150250);
  EXPECT_EQ(db::selectOne<Account>(*window, "WHERE id = ?", stock)->quantity, "10");
  EXPECT_EQ(listBackups(dir.str()).size(), backups);
  // Only the buy's entry is in the audit; the refusal adds none.
  EXPECT_EQ(readAudit(dir.str(), 10).size(), 1u);
  EXPECT_EQ(fs::last_write_time(dir / kMarkerName), marker);

  // The whole holding may go.
  const Json sold = server->callTool("add_trade", trade("sell", "10", "160"));
  ASSERT_FALSE(sold.contains("isError")) << textOf(sold);
  // Selling exactly the held quantity is allowed, and the quantity is stored as the text "0".
  EXPECT_EQ(db::selectOne<Account>(*window, "WHERE id = ?", stock)->quantity, "0");
  EXPECT_EQ(testing::accountBalance(*window, stock), 0);
  EXPECT_EQ(db::selectOne<TradeRecord>(*window, "WHERE id = 2")->realizedPnlMinor, 68515);  // (97.5 − 1) × 7.1 = 685.15
}

}  // namespace
}  // namespace vellumar::mcp
