// Exchange rates and the figures built on them through the real `vellumar --mcp` process: a rate
// outside the bound is refused in words before anything is written, and a figure that still leaves
// the range (a rate an older version stored) is an error naming the account, never INT64_MAX sent
// as money or kept in the asset history, while every other tool goes on answering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/money/fx_rate_rule.h"
#include "core/money/minor_units.h"
#include "support/ledger_fixture.h"
#include "support/mcp_process_fixture.h"
#include "support/test_env.h"

namespace vellumar::mcp {
namespace {

using Json = nlohmann::ordered_json;

class RateBoundsProcess : public testing::McpProcessTest {
 protected:
  RateBoundsProcess() : McpProcessTest("Asia/Shanghai") {}
  void SetUp() override {
    auto db = AppDatabase::open(path());
    ledger = testing::firstLedgerId(*db);
    cash = testing::insertAccount(*db, ledger, {"现金", AccountKind::cash, 10000});
    dollars = testing::insertAccount(*db, ledger, {"美元", AccountKind::cash, 10000, "USD"});
    db->exec("INSERT INTO fx_rates (currency, cny_per_unit) VALUES ('USD', '7.1')");
    startServer();
  }

  int64_t ledger = 0, cash = 0, dollars = 0;
};

TEST_F(RateBoundsProcess, ARateOutsideTheBoundIsRefusedInWordsAndNothingIsWritten) {
  // Today's history of the set-up is recorded after an answer; this one means it is there.
  call("list_accounts", Json::object());
  const std::string before = testing::databaseContent(path());
  struct Case {
    Json rate;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"710000000000000", kFxRateTooLarge}, {"9000.000001", kFxRateTooLarge}, {"1e400", kFxRateTooLarge},
      {700000, kFxRateTooLarge},            {"0.0000009", kFxRateTooSmall},   {"1e-400", kFxRateTooSmall},
      {"0", kFxRateNotPositive},            {"-7.1", kFxRateNotPositive},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal("update_fx_rate", {{"currency", "USD"}, {"cny_per_unit", c.rate}}), c.words) << c.rate.dump();
    EXPECT_EQ(testing::databaseContent(path()), before) << c.rate.dump();
  }
  // Both ends of the bound are rates.
  EXPECT_EQ(textOf(call("update_fx_rate", {{"currency", "USD"}, {"cny_per_unit", "9000"}})), "USD");
  EXPECT_EQ(textOf(call("update_fx_rate", {{"currency", "IRR"}, {"cny_per_unit", "0.000001"}})), "IRR");
}

// A rate written as a JSON number is read as it was written, not as the double the parser makes of
// it: 1e-400 is below the smallest rate (not 0, which is "not above 0"), and a rate with more digits
// than a double holds is stored with every one of them.
TEST_F(RateBoundsProcess, ARateWrittenAsANumberIsReadAsItWasWritten) {
  call("list_accounts", Json::object());
  const std::string before = testing::databaseContent(path());
  auto rate = [&](const std::string& number) {
    server->sendLine(R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"update_fx_rate",)"
                     R"("arguments":{"currency":"USD","cny_per_unit":)" + number + "}}}");
    return Json::parse(server->readLine().value_or("{}"));
  };
  for (const std::string number : {"1e-400", "0.0000000000000000000000001", "1E-7"}) {
    const Json r = rate(number);
    EXPECT_EQ(textOf(r["result"]), kFxRateTooSmall) << number;
    EXPECT_TRUE(r["result"].value("isError", false)) << number;
    EXPECT_EQ(testing::databaseContent(path()), before) << number;
  }
  EXPECT_EQ(textOf(rate("-0.0")["result"]), kFxRateNotPositive);
  EXPECT_EQ(textOf(rate("7.10000000000000000001")["result"]), "USD");
  auto db = AppDatabase::open(path());
  EXPECT_EQ(db->queryText("SELECT cny_per_unit FROM fx_rates WHERE currency = 'USD'"), "7.10000000000000000001");
}

// A rate stored before the bound existed (written here straight into the file) can still take an
// account's figure past the range: net_worth then names the account, the asset history keeps no
// clamped row, and the other tools, writes included, work as before. The BTC account at 700000
// is well inside the amount bound.
TEST_F(RateBoundsProcess, AFigurePastTheRangeNamesItsAccountAndTheOtherToolsStillAnswer) {
  call("list_accounts", Json::object());
  {
    auto db = AppDatabase::open(path());
    testing::insertAccount(*db, ledger, {"比特币", AccountKind::crypto, kMaxAmountMinor, "BTC"});
    db->exec("INSERT INTO fx_rates (currency, cny_per_unit) VALUES ('BTC', '700000')");
    db->exec("DELETE FROM asset_daily");
  }
  EXPECT_EQ(refusal("net_worth", {{"ledger_id", ledger}}),
            "账户「比特币」折合 CNY 后超出金额范围（±92,233,720,368,547,758.07）");

  // A rate of 1e20 on a hundred dollars: the same words, naming that account.
  {
    auto db = AppDatabase::open(path());
    db->exec("DELETE FROM accounts WHERE currency = 'BTC'");
    db->exec("UPDATE fx_rates SET cny_per_unit = '1e20' WHERE currency = 'USD'");
  }
  EXPECT_EQ(refusal("net_worth", {{"ledger_id", ledger}}),
            "账户「美元」折合 CNY 后超出金额范围（±92,233,720,368,547,758.07）");

  // Reads and writes go on; the write's own history capture stores nothing clamped.
  const Json accounts = callJson("list_accounts", Json::object());
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[1]["name"], "美元");
  const Json added = call("add_transaction", {{"ledger_id", ledger}, {"type", "expense"}, {"amount_minor", 100},
                                              {"occurred_at", "2026-03-04"}, {"account_id", cash},
                                              {"category_id", testing::categoryIdByName(*AppDatabase::open(path()), ledger, "三餐")}});
  EXPECT_EQ(textOf(added), "1");
  call("list_accounts", Json::object());
  auto db = AppDatabase::open(path());
  EXPECT_EQ(testing::accountBalance(*db, cash), 9900);
  EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM asset_daily WHERE assets_minor = 9223372036854775807 OR "
                         "net_minor = 9223372036854775807 OR accounts_json LIKE '%9223372036854775807%'"),
            0);
  EXPECT_EQ(db->queryInt("SELECT COUNT(*) FROM asset_daily WHERE ledger_id = ?", ledger), 0);

  // Once the rate is mended by the agent, net_worth answers again.
  EXPECT_EQ(textOf(call("update_fx_rate", {{"currency", "USD"}, {"cny_per_unit", "7.1"}})), "USD");
  const Json worth = callJson("net_worth", {{"ledger_id", ledger}});
  EXPECT_EQ(worth["assets_minor"], 9900 + 71000);
}

}  // namespace
}  // namespace vellumar::mcp
