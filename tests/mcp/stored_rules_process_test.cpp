// The rules a row obeys when it is stored, met by an agent through the real `vellumar --mcp`
// process: a second account of the same name, and the trade and account rules refused in the words
// the repository gives the window, with nothing written (no row, no backup, no audit line), and every call's arguments checked
// against the tool's declared properties before the tool runs. The repository's own table is
// tests/features/stored_rules_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/money/currency_code.h"
#include "core/money/minor_units.h"
#include "features/account/data/account_repository.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/trade/data/trade_repository.h"
#include "features/transaction/data/transaction_repository.h"
#include "mcp/data/agent_write_files.h"
#include "support/ledger_fixture.h"
#include "support/mcp_process_fixture.h"
#include "support/refusal.h"
#include "support/test_env.h"

namespace vellumar::mcp {
namespace {

using Json = nlohmann::ordered_json;

class StoredRulesProcess : public testing::McpProcessTest {
 protected:
  StoredRulesProcess() : McpProcessTest("Asia/Shanghai") {}
  void SetUp() override {
    auto db = AppDatabase::open(path());
    ledger = testing::firstLedgerId(*db);
    wallet = testing::insertAccount(*db, ledger, {"钱包", AccountKind::cash, 0});
    startServer();
  }
  Json trade() const {
    return {{"ledger_id", ledger}, {"trade_date", "2026-03-04"}, {"channel", "华泰"}, {"market", "cnFund"},
            {"symbol", "510300"},  {"name", "沪深300ETF"},        {"side", "buy"},   {"quantity", "100"},
            {"price", "3.5"}};
  }
  // The rows a refused call could have written (today's asset history aside: the server records
  // it after a successful call, in its own time).
  std::string rows() {
    auto db = AppDatabase::open(path());
    std::string out;
    for (const char* table : {"accounts", "balance_history", "trades", "recurring_rules", "budgets", "transactions",
                              "advice_sessions", "advice_actions"}) {
      auto st = db->prepare(std::string("SELECT * FROM ") + table);
      while (st.step()) {
        out += table;
        for (int i = 0; i < st.columnCount(); ++i) out += "|" + st.columnOptText(i).value_or("NULL");
        out += "\n";
      }
    }
    return out;
  }
  // A refused call: its text, and the ledger and the guard's files as they were.
  void expectRefused(const std::string& what, const std::string& tool, const Json& arguments,
                     const std::string& message) {
    const std::string before = rows();
    const auto backups = listBackups(dir.str()).size();
    const auto audit = readAudit(dir.str(), 100).size();
    EXPECT_EQ(refusal(tool, arguments), message) << what;
    EXPECT_EQ(rows(), before) << what << ": something was written";
    EXPECT_EQ(listBackups(dir.str()).size(), backups) << what;
    EXPECT_EQ(readAudit(dir.str(), 100).size(), audit) << what;
  }

  int64_t ledger = 0, wallet = 0;
};

TEST_F(StoredRulesProcess, ASecondAccountOfTheSameNameIsRefusedAsTheWindowRefusesIt) {
  call("create_account", {{"ledger_id", ledger}, {"kind", "cash"}, {"name", "现金A"}});
  expectRefused("create", "create_account", {{"ledger_id", ledger}, {"kind", "cash"}, {"name", " 现金A "}},
                "同名账户已存在：现金A");
  expectRefused("dry run", "create_account", {{"ledger_id", ledger}, {"kind", "cash"}, {"name", "现金A"}, {"dry_run", true}},
                "同名账户已存在：现金A");
  expectRefused("rename", "update_account", {{"account_id", wallet}, {"name", "现金A"}}, "同名账户已存在：现金A");
  // Another institution is another account.
  call("create_account", {{"ledger_id", ledger}, {"kind", "cash"}, {"name", "现金A"}, {"institution", "招商银行"}});
  auto db = AppDatabase::open(path());
  EXPECT_EQ(testing::rowCount(*db, "accounts"), 3);
}

TEST_F(StoredRulesProcess, ARuleBothDoorsShareReadsTheSameInTheRepositoryAndToAnAgent) {
  // Each case: the values as the window's editor hands them to the repository, the arguments an
  // agent sends for the same thing, and the one text both meet.
  struct Case {
    const char* what;
    std::function<void(TradeValues&)> values;
    std::function<void(Json&)> arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"quantity 0", [](TradeValues& v) { v.quantity = "0"; }, [](Json& a) { a["quantity"] = "0"; }, "数量必须大于 0"},
      {"price 0", [](TradeValues& v) { v.price = "0"; }, [](Json& a) { a["price"] = "0"; }, "单价必须大于 0"},
      {"a negative price", [](TradeValues& v) { v.price = "-1"; }, [](Json& a) { a["price"] = -1; }, "单价必须大于 0"},
      {"a negative fee", [](TradeValues& v) { v.feeMinor = -1; }, [](Json& a) { a["fee_minor"] = -1; }, "手续费不能为负数"},
      {"a fee past the bound", [](TradeValues& v) { v.feeMinor = kMaxAmountMinor + 1; },
       [](Json& a) { a["fee_minor"] = kMaxAmountMinor + 1; }, "金额超出范围"},
      {"hold days 0", [](TradeValues& v) { v.plannedHoldDays = 0; }, [](Json& a) { a["planned_hold_days"] = 0; },
       "计划持有天数必须是正整数"},
      {"blank channel", [](TradeValues& v) { v.channel = "  "; }, [](Json& a) { a["channel"] = "  "; }, "请填写渠道"},
      {"blank symbol", [](TradeValues& v) { v.symbol = ""; }, [](Json& a) { a["symbol"] = ""; }, "请填写代码"},
      {"blank name", [](TradeValues& v) { v.name = "\u3000"; }, [](Json& a) { a["name"] = "\u3000"; }, "请填写名称"},
      {"a negative stop-loss", [](TradeValues& v) { v.stopLoss = "-5"; }, [](Json& a) { a["stop_loss"] = "-5"; },
       "止损价必须是大于 0 的数字"},
      {"a take-profit of 0", [](TradeValues& v) { v.takeProfit = "0"; }, [](Json& a) { a["take_profit"] = 0; },
       "止盈价必须是大于 0 的数字"},
      {"an amount past the bound", [](TradeValues& v) { v.amountMinor = kMaxAmountMinor + 1; },
       [](Json& a) { a["quantity"] = "1000000000000000"; }, "金额超出范围"},
  };
  for (const auto& c : cases) {
    TradeValues values = testing::fundBuy(ledger, DateTime::local(2026, 3, 4));
    c.values(values);
    {
      auto db = AppDatabase::open(path());
      EXPECT_EQ(testing::refusalOf([&] { TradeRepository(*db).save(values); }), c.message) << "repository: " << c.what;
    }
    Json arguments = trade();
    c.arguments(arguments);
    expectRefused(std::string("agent: ") + c.what, "add_trade", arguments, c.message);
  }
  // The account rules both doors share, the same way.
  struct AccountCase {
    const char* what;
    std::string name;
    std::string currency;
    std::string message;
  };
  const std::vector<AccountCase> accountCases = {
      {"a blank name", " \u3000 ", "CNY", "请输入名称"},
      {"a name of 51", std::string(51, 'a'), "CNY", "账户名最多 50 个字"},
      {"no currency code", "美元户", "US1", kCurrencyCodeMessage},
  };
  for (const auto& c : accountCases) {
    AccountDraft draft = testing::accountDraft(c.name, AccountKind::cash, 0, c.currency);
    {
      auto db = AppDatabase::open(path());
      EXPECT_EQ(testing::refusalOf([&] { AccountRepository(*db).add(ledger, draft); }), c.message)
          << "repository: " << c.what;
    }
    expectRefused(std::string("agent: ") + c.what, "create_account",
                  {{"ledger_id", ledger}, {"kind", "cash"}, {"name", c.name}, {"currency", c.currency}}, c.message);
  }
  // A trade by amount only is both doors' to record; a quantity may come as a number.
  Json numeric = trade();
  numeric["quantity"] = 100;
  call("add_trade", numeric);
  auto db = AppDatabase::open(path());
  TradeValues byAmount = testing::fundBuy(ledger, DateTime::local(2026, 3, 4));
  byAmount.quantity = byAmount.price = "";
  TradeRepository(*db).save(byAmount);
  EXPECT_EQ(testing::rowCount(*db, "trades"), 2);
}

// What the window refuses, the agent meets in the same words, because both go through the same
// rule: a blank title or action item of the advice archive, a holding an account cannot have, an
// arriving amount a transfer within one currency cannot carry. Each is refused by the repository
// the window writes through and by the tool, with nothing written; none is stored half (a blank
// title as none, a transfer without its arriving amount) under an "ok".
TEST_F(StoredRulesProcess, WhatTheWindowRefusesTheAgentMeetsInTheSameWords) {
  int64_t session = 0, item = 0, fund = 0, card = 0;
  {
    auto db = AppDatabase::open(path());
    AdviceRepository archive(*db);
    session = archive.createStandalone(ledger, "网页版 AI", "- [ ] 减仓", std::string("复盘"));
    item = archive.actions(session).front().id;
    fund = AccountRepository(*db).add(ledger, testing::accountDraft("沪深300", AccountKind::equity));
    card = testing::insertAccount(*db, ledger, {"工资卡", AccountKind::cash, 50000});
  }
  const DateTime when = DateTime::local(2026, 3, 4, 9);
  TxDraft transfer;
  transfer.type = TxType::transfer;
  transfer.amountMinor = 20000;
  transfer.occurredAt = when;
  transfer.accountId = card;
  transfer.toAccountId = wallet;
  transfer.toAmountMinor = 19900;
  AccountDraft negative = testing::accountDraft("空头", AccountKind::equity);
  negative.quantity = "-5";
  negative.latestPrice = "100";
  negative.balanceMinor = -50000;
  // The account's stored fields with one holding field set, through the repository.
  auto holding = [](int64_t id, std::optional<std::string> AccountDraft::*field, const char* text) {
    return [id, field, text](AppDatabase& db) {
      AccountDraft d = AccountDraft::fromAccount(*AccountRepository(db).byId(id));
      d.*field = text;
      AccountRepository(db).update(id, d);
    };
  };
  struct Case {
    const char* what;
    std::function<void(AppDatabase&)> repository;  // the window's write, as its editor hands it over
    std::string tool;
    Json arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a blank title", [&](AppDatabase& db) { AdviceRepository(db).rename(session, " \u3000 "); }, "update_advice",
       {{"session_id", session}, {"title", " \u3000 "}}, "标题不能为空"},
      {"a blank new item", [&](AppDatabase& db) { AdviceRepository(db).addAction(session, "  "); }, "add_action",
       {{"session_id", session}, {"content", "  "}}, "行动项内容不能为空"},
      {"a blank item", [&](AppDatabase& db) { AdviceRepository(db).updateAction(item, "\t"); }, "update_action",
       {{"action_id", item}, {"content", "\t"}}, "行动项内容不能为空"},
      {"a quantity below 0", [&](AppDatabase& db) { AccountRepository(db).add(ledger, negative); }, "create_account",
       {{"ledger_id", ledger}, {"kind", "equity"}, {"name", "空头"}, {"quantity", "-5"}, {"latest_price", "100"}},
       "数量不能为负"},
      {"a price below 0", holding(fund, &AccountDraft::latestPrice, "-1"), "update_position",
       {{"account_id", fund}, {"latest_price", "-1"}}, "单价不能为负"},
      {"a quantity on a cash account", holding(wallet, &AccountDraft::quantity, "1"), "update_position",
       {{"account_id", wallet}, {"quantity", "1"}}, "数量：该类型没有此项"},
      {"a quantity below 0 on a cash account", holding(wallet, &AccountDraft::quantity, "-1"), "update_position",
       {{"account_id", wallet}, {"quantity", "-1"}}, "数量不能为负"},
      {"holdings on a new cash account",
       [&](AppDatabase& db) {
         AccountDraft d = testing::accountDraft("余额宝");
         d.quantity = "10";
         AccountRepository(db).add(ledger, d);
       },
       "create_account", {{"ledger_id", ledger}, {"kind", "cash"}, {"name", "余额宝"}, {"quantity", "10"}},
       "数量：该类型没有此项"},
      {"an arriving amount within one currency",
       [&](AppDatabase& db) { TransactionRepository(db).add(ledger, transfer); }, "add_transaction",
       {{"ledger_id", ledger}, {"type", "transfer"}, {"amount_minor", 20000}, {"occurred_at", "2026-03-04 09:00"},
        {"account_id", card}, {"to_account_id", wallet}, {"to_amount_minor", 19900}},
       "同币种转账的转入金额须等于转出金额；手续费请另记一笔支出"},
  };
  for (const auto& c : cases) {
    {
      auto db = AppDatabase::open(path());
      const std::string before = rows();
      EXPECT_EQ(testing::refusalOf([&] { c.repository(*db); }), c.message) << "repository: " << c.what;
      EXPECT_EQ(rows(), before) << "repository: " << c.what;
    }
    expectRefused(std::string("agent: ") + c.what, c.tool, c.arguments, c.message);
    Json dry = c.arguments;
    dry["dry_run"] = true;
    expectRefused(std::string("agent's dry run: ") + c.what, c.tool, dry, c.message);
  }
  // The same values, where they are meant: the title cleared on purpose, the arriving amount of a
  // transfer within one currency the amount itself.
  call("update_advice", {{"session_id", session}, {"clear_fields", {"title"}}});
  call("add_transaction", {{"ledger_id", ledger}, {"type", "transfer"}, {"amount_minor", 20000},
                           {"occurred_at", "2026-03-04 09:00"}, {"account_id", card}, {"to_account_id", wallet},
                           {"to_amount_minor", 20000}});
  auto db = AppDatabase::open(path());
  EXPECT_EQ(AdviceRepository(*db).session(session)->title, std::nullopt);
  EXPECT_EQ(testing::accountBalance(*db, wallet), 20000);
  EXPECT_EQ(testing::accountBalance(*db, card), 30000);
}

TEST_F(StoredRulesProcess, ArgumentsAreCheckedAgainstTheDeclaredPropertiesBeforeTheToolRuns) {
  struct Case {
    const char* what;
    std::string tool;
    Json arguments;
    std::string message;
  };
  Json noName = trade();
  noName.erase("name");
  Json nullName = trade();
  nullName["name"] = nullptr;
  Json textLedger = trade();
  textLedger["ledger_id"] = "1";
  Json boolQuantity = trade();
  boolQuantity["quantity"] = true;
  Json objectPrice = trade();
  objectPrice["price"] = Json::object();
  Json numericSymbol = trade();
  numericSymbol["symbol"] = 510300;
  Json misspelt = trade();
  misspelt["fee_minr"] = 5;
  const std::vector<Case> cases = {
      {"a required one missing", "add_trade", noName, "缺少参数 name"},
      {"a required one null", "add_trade", nullName, "缺少参数 name"},
      {"an integer as text", "add_trade", textLedger, "ledger_id 必须是整数"},
      {"a decimal as a boolean", "add_trade", boolQuantity, "quantity 不接受布尔值"},
      {"a decimal as an object", "add_trade", objectPrice, "price 必须是十进制数（字符串或数字）"},
      {"a text as a number", "add_trade", numericSymbol, "symbol 必须是字符串"},
      {"a boolean as text", "update_account", {{"account_id", wallet}, {"hidden", "yes"}}, "hidden 必须是布尔值"},
      {"a list of texts holding a number", "update_account", {{"account_id", wallet}, {"clear_fields", {"note", 3}}},
       "clear_fields 必须是字符串数组"},
      {"a misspelt name", "set_account_balance", {{"account_id", wallet}, {"balance", 5}},
       "set_account_balance 不接受参数 [balance]；可用的参数：[account_id, value_minor, ledger_id, dry_run]"},
  };
  for (const auto& c : cases) expectRefused(c.what, c.tool, c.arguments, c.message);
}

TEST_F(StoredRulesProcess, TheListedSchemaCarriesNoReadKinds) {
  for (const auto& tool : listedTools())
    for (const auto& [name, prop] : tool["inputSchema"]["properties"].items()) {
      EXPECT_FALSE(prop.contains("x-read")) << tool["name"] << "." << name;
      EXPECT_NE(prop.value("type", ""), "decimal") << tool["name"] << "." << name;
    }
}

// A transaction is in its account's currency, as the window books it: an agent that leaves the
// currency out gets the account's (not "CNY" on a USD card), and one that names another is refused
// in words naming both, so the balance and the totals count the same amount.
TEST_F(StoredRulesProcess, ATransactionIsInItsAccountsCurrency) {
  int64_t dollars = 0, meals = 0;
  {
    auto db = AppDatabase::open(path());
    dollars = testing::insertAccount(*db, ledger, {"美元卡", AccountKind::cash, 0, "USD"});
    meals = testing::categoryIdByName(*db, ledger, "三餐");
    db->run("INSERT INTO fx_rates (currency, cny_per_unit) VALUES ('USD', '7.1')");
  }
  const Json spend = {{"ledger_id", ledger}, {"type", "expense"},       {"amount_minor", 10000},
                      {"occurred_at", "2026-03-04 12:00"}, {"category_id", meals}};
  Json onDollars = spend;
  onDollars["account_id"] = dollars;
  const int64_t id = std::stoll(textOf(call("add_transaction", onDollars)));
  {
    auto db = AppDatabase::open(path());
    EXPECT_EQ(db->queryText("SELECT currency FROM transactions WHERE id = ?", id), "USD");
    EXPECT_EQ(testing::accountBalance(*db, dollars), -10000);
  }
  Json inDollars = spend;
  inDollars["account_id"] = wallet;
  inDollars["currency"] = "usd";
  expectRefused("a USD expense on a CNY wallet", "add_transaction", inDollars,
                "流水的币种 USD 与账户的币种 CNY 不一致：id=" + std::to_string(wallet));
  // Moved to another account without a currency: the account's comes along.
  call("update_transaction", {{"id", id}, {"account_id", wallet}});
  auto db = AppDatabase::open(path());
  EXPECT_EQ(db->queryText("SELECT currency FROM transactions WHERE id = ?", id), "CNY");
  EXPECT_EQ(testing::accountBalance(*db, wallet), -10000);
}

// A group's name of U+FEFF alone is blank to the agent as to the window.
TEST_F(StoredRulesProcess, AGroupNamedByAByteOrderMarkIsRefused) {
  expectRefused("create_account_group", "create_account_group",
                {{"ledger_id", ledger}, {"name", "\uFEFF"}, {"base_kind", "cash"}}, "归类名不能为空");
}

}  // namespace
}  // namespace vellumar::mcp
