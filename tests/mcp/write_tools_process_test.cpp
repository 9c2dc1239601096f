// The transaction and account write tools through the real `vellumar --mcp` process, as an agent
// uses them: currencies, merges and clears, confirmations, account rules, a dry run that shows
// exactly what a write would change, a real write that an open window sees, and balances that stay
// the sum of their transactions over a long run of agent writes in two ledgers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "core/db/app_database.h"
#include "core/db/settings_repository.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/account/data/account_group_repository.h"
#include "features/account/data/account_repository.h"
#include "features/ledger/data/ledger_repository.h"
#include "features/transaction/data/transaction_repository.h"
#include "mcp/data/agent_write_files.h"
#include "support/ledger_fixture.h"
#include "support/mcp_process_fixture.h"
#include "support/test_env.h"

namespace vellumar::mcp {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

class WriteToolsProcess : public testing::McpProcessTest {
 protected:
  WriteToolsProcess() : McpProcessTest("Asia/Shanghai") {}
  void SetUp() override {
    auto db = AppDatabase::open(path());
    ledger = testing::firstLedgerId(*db);
    SettingsRepository settings(*db);
    usd = LedgerRepository(*db, settings).create("美元账本", "USD");
    cash = testing::insertAccount(*db, ledger, {"现金", AccountKind::cash, 10000});
    meals = testing::categoryIdByName(*db, ledger, "三餐");
    startServer();
  }

  // A connection of our own, as the window keeps one.
  std::unique_ptr<AppDatabase> open() const { return AppDatabase::open(path()); }

  // A successful call's text: "ok", or the JSON it holds.
  Json value(const std::string& tool, const Json& args) {
    const std::string text = textOf(call(tool, args));
    return text == "ok" ? Json(text) : Json::parse(text);
  }
  int64_t newId(const std::string& tool, const Json& args) {
    const Json v = value(tool, args);
    return v.is_number_integer() ? v.get<int64_t>() : -1;
  }

  int64_t ledger = 0;
  int64_t usd = 0;
  int64_t cash = 0;
  int64_t meals = 0;
};

// A misspelt argument used to be passed over: the call answered "ok", took a backup and wrote an
// audit line, and changed nothing. Every argument a tool does not declare is refused, naming it
// and the declared ones, before anything is written; the declared ones still pass, null included.
TEST_F(WriteToolsProcess, RefuseArgumentsTheyDoNotDeclare) {
  testing::visitLedger(path(), "INSERT INTO transactions (ledger_id, type, amount_minor, category_id, account_id, "
                               "occurred_at) VALUES (" + std::to_string(ledger) + ", 'expense', 1200, " +
                               std::to_string(meals) + ", " + std::to_string(cash) + ", 1767225600)");
  const int64_t tx = open()->queryInt("SELECT max(id) FROM transactions").value_or(-1);
  const std::string before = testing::databaseContent(path());
  std::map<std::string, std::string> declared;  // tool → "[its properties in listed order]"
  for (const auto& t : listedTools()) {
    std::vector<std::string> names;
    for (const auto& [name, schema] : t["inputSchema"]["properties"].items()) names.push_back(name);
    declared[t["name"].get<std::string>()] = "[" + [&] {
      std::string out;
      for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
      return out;
    }() + "]";
  }
  EXPECT_EQ(declared["update_transaction"],
            "[id, type, amount_minor, occurred_at, account_id, category_id, to_account_id, to_amount_minor, note, "
            "counterparty, currency, dry_run, clear_fields]");
  struct Case {
    std::string tool;
    Json args;
    std::string text;
  };
  const Case cases[] = {
      {"update_transaction", {{"id", tx}, {"amout_minor", 500}},
       "update_transaction 不接受参数 [amout_minor]；可用的参数：" + declared["update_transaction"]},
      {"update_transaction", {{"id", tx}, {"amout_minor", 500}, {"dry_run", true}},
       "update_transaction 不接受参数 [amout_minor]；可用的参数：" + declared["update_transaction"]},
      {"add_transaction", {{"ledger_id", ledger}, {"type", "expense"}, {"amount", 5}, {"acount_id", cash}, {"Note", nullptr}},
       "add_transaction 不接受参数 [Note, acount_id, amount]；可用的参数：" + declared["add_transaction"]},
      {"delete_transaction", {{"id", tx}, {"confirm", true}, {"force", true}},
       "delete_transaction 不接受参数 [force]；可用的参数：" + declared["delete_transaction"]},
      {"schema", {{"table", "accounts"}}, "schema 不接受参数 [table]；这个工具没有参数"},
      {"query", {{"sql", "SELECT 1"}, {"param", Json::array({1})}},
       "query 不接受参数 [param]；可用的参数：[sql, params]"},
      {"list_backups", {{"dry_run", false}}, "list_backups 不支持 dry_run"},
      {"rollback_backup", {{"file", "x.sqlite"}, {"confirm", true}, {"dry_run", false}}, "rollback_backup 不支持 dry_run"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.tool, c.args), c.text) << c.tool << " " << c.args.dump();
  // Nothing written: no backup, no audit line, no marker, the ledger as it was.
  EXPECT_FALSE(fs::exists(dir / "mcp_backups")) << "a backup was taken";
  EXPECT_FALSE(fs::exists(dir / "mcp_audit.log"));
  EXPECT_FALSE(fs::exists(dir / "mcp_last_write.json"));
  EXPECT_EQ(testing::databaseContent(path()), before);
  // What the tools declare still passes, a declared name given as null included.
  EXPECT_EQ(textOf(call("update_transaction", {{"id", tx}, {"amount_minor", 500}, {"note", nullptr}})), "ok");
  EXPECT_EQ(open()->queryInt("SELECT amount_minor FROM transactions WHERE id = " + std::to_string(tx)), 500);
}

TEST_F(WriteToolsProcess, AreListedTogetherAfterTheReadToolsAndBeforeTheGuardTools) {
  const Json r = server->request(Json::parse(R"({"jsonrpc":"2.0","id":"l","method":"tools/list"})"));
  std::vector<std::string> names;
  for (const auto& t : r["result"]["tools"]) names.push_back(t["name"].get<std::string>());
  const std::vector<std::string> ours = {"add_transaction", "update_transaction", "delete_transaction",
                                         "set_account_balance", "create_account", "update_account",
                                         "update_position", "create_account_group"};
  const auto at = std::search(names.begin(), names.end(), ours.begin(), ours.end());
  ASSERT_NE(at, names.end());
  EXPECT_LT(std::find(names.begin(), names.end(), "query"), at);
  EXPECT_GT(std::find(names.begin(), names.end(), "list_audit"), at);
  for (const auto& t : r["result"]["tools"]) {
    if (std::find(ours.begin(), ours.end(), t["name"]) == ours.end()) continue;
    EXPECT_EQ(t["annotations"].dump(), R"({"destructiveHint":true})") << t["name"];
    EXPECT_TRUE(t["inputSchema"]["properties"].contains("dry_run")) << t["name"];
  }
}

// A transaction is in its account's currency: left out, the account's; another, refused naming
// both. A foreign account needs a rate against the ledger's base.
TEST_F(WriteToolsProcess, CurrenciesAreNormalisedAndForeignOnesNeedARateAgainstTheLedgersBase) {
  const Json expense = {{"ledger_id", ledger}, {"type", "expense"}, {"amount_minor", 100},
                        {"occurred_at", "2026-03-04"}, {"category_id", meals}, {"account_id", cash}};
  auto with = [](Json a, const char* currency) {
    a["currency"] = currency;
    return a;
  };
  const int64_t plain = newId("add_transaction", expense);
  EXPECT_EQ(refusal("add_transaction", with(expense, " usd ")),
            "流水的币种 USD 与账户的币种 CNY 不一致：id=" + std::to_string(cash));
  EXPECT_EQ(refusal("add_transaction", with(expense, "\u3000 ")), "币种不能为空");
  const Json dollarCard = {{"ledger_id", ledger}, {"kind", "cash"}, {"name", "美元卡"}, {"currency", " usd "}};
  EXPECT_EQ(refusal("create_account", dollarCard), "缺少汇率：USD，请先在软件里设置汇率");
  open()->exec("INSERT INTO fx_rates (currency, cny_per_unit) VALUES ('USD', '7.1')");
  Json onDollars = expense;
  onDollars["account_id"] = newId("create_account", dollarCard);
  const int64_t dollars = newId("add_transaction", onDollars);

  // The USD ledger: its own currency needs no rate, EUR does; CNY is not its account's.
  const int64_t checking = newId("create_account", {{"ledger_id", usd}, {"kind", "cash"}, {"name", "Checking"},
                                                    {"currency", "usd"}, {"balance_minor", 50000}});
  const Json usdExpense = {{"ledger_id", usd}, {"type", "expense"}, {"amount_minor", 200}, {"occurred_at", "2026-03-04"},
                           {"category_id", 0}, {"account_id", checking}};
  Json a = usdExpense;
  {
    auto db = open();
    a["category_id"] = testing::categoryIdByName(*db, usd, "三餐");
    db->exec("DELETE FROM fx_rates");
  }
  const int64_t own = newId("add_transaction", with(a, "USD"));
  const std::string notChecking = "与账户的币种 USD 不一致：id=" + std::to_string(checking);
  EXPECT_EQ(refusal("add_transaction", with(a, "eur")), "流水的币种 EUR " + notChecking);
  EXPECT_EQ(refusal("add_transaction", with(a, "CNY")), "流水的币种 CNY " + notChecking);
  EXPECT_EQ(refusal("create_account", {{"ledger_id", usd}, {"kind", "cash"}, {"name", "Euro"}, {"currency", "eur"}}),
            "缺少汇率：EUR，请先在软件里设置汇率");
  EXPECT_EQ(refusal("update_account", {{"account_id", checking}, {"currency", "eur"}}), "缺少汇率：EUR，请先在软件里设置汇率");

  auto db = open();
  auto currencyOf = [&](int64_t id) { return db::selectOne<TxRecord>(*db, "WHERE id = ?", id)->currency; };
  EXPECT_EQ(currencyOf(plain), "CNY");
  EXPECT_EQ(currencyOf(dollars), "USD");
  EXPECT_EQ(currencyOf(own), "USD");
  EXPECT_EQ(db::selectOne<Account>(*db, "WHERE id = ?", checking)->currency, "USD");
  EXPECT_EQ(testing::rowCount(*db, "transactions"), 3);
}

TEST_F(WriteToolsProcess, UpdatesMergeNullsAndClearsAndDeletionsAskForConfirmFirst) {
  const int64_t id = newId("add_transaction", {{"ledger_id", ledger}, {"type", "expense"}, {"amount_minor", 1000},
                                               {"occurred_at", "2026-03-04 08:00"}, {"category_id", meals},
                                               {"account_id", cash}, {"note", "早饭"}, {"counterparty", "食堂"}});
  auto db = open();
  auto row = [&] { return *db::selectOne<TxRecord>(*db, "WHERE id = ?", id); };

  EXPECT_EQ(value("update_transaction", {{"id", id}, {"note", nullptr}, {"counterparty", nullptr}}), "ok");
  EXPECT_EQ(row().note, "早饭");
  EXPECT_EQ(row().counterparty, "食堂");
  EXPECT_EQ(value("update_transaction", {{"id", id}, {"clear_fields", {"note"}}}), "ok");
  EXPECT_EQ(row().note, std::nullopt);
  EXPECT_EQ(value("update_transaction", {{"id", id}, {"counterparty", " \u3000"}}), "ok");
  EXPECT_EQ(row().counterparty, std::nullopt);
  EXPECT_EQ(refusal("update_transaction", {{"id", id}, {"note", "x"}, {"clear_fields", {"note"}}}),
            "字段既传入又在 clear_fields 里：[note]");
  EXPECT_EQ(refusal("update_transaction", {{"id", id}, {"clear_fields", {"type"}}}),
            "clear_fields 只允许 [account_id, category_id, counterparty, note, to_account_id, to_amount_minor]，收到：[type]");

  // A transfer turned into an expense without a category is refused and changes nothing.
  const int64_t bank = testing::insertAccount(*db, ledger, {"银行卡", AccountKind::cash, 0});
  EXPECT_EQ(value("update_transaction", {{"id", id}, {"type", "transfer"}, {"to_account_id", bank},
                                         {"clear_fields", {"category_id"}}}),
            "ok");
  EXPECT_EQ(testing::accountBalance(*db, bank), 1000);
  EXPECT_EQ(refusal("update_transaction", {{"id", id}, {"type", "expense"}}), "请选择分类");
  EXPECT_EQ(row().type, TxType::transfer);
  EXPECT_EQ(testing::accountBalance(*db, cash), 9000);
  EXPECT_EQ(testing::accountBalance(*db, bank), 1000);

  // Deleting reads confirm before anything else, the id included.
  EXPECT_EQ(refusal("delete_transaction", Json::object()), "删除类操作必须传 confirm: true");
  EXPECT_EQ(refusal("delete_transaction", {{"id", "nope"}, {"confirm", false}}), "删除类操作必须传 confirm: true");
  EXPECT_EQ(refusal("delete_transaction", {{"id", 424242}, {"confirm", true}}), "流水不存在：id=424242");
  EXPECT_EQ(value("delete_transaction", {{"id", id}, {"confirm", true}}), "ok");
  EXPECT_EQ(testing::accountBalance(*db, cash), 10000);
  EXPECT_EQ(testing::accountBalance(*db, bank), 0);
  EXPECT_EQ(testing::rowCount(*db, "transactions"), 0);
}

TEST_F(WriteToolsProcess, AccountsFollowTheirRules) {
  auto db = open();
  const int64_t equities = newId("create_account_group", {{"ledger_id", ledger}, {"name", "A股"}, {"base_kind", "equity"}});
  const int64_t foreignGroup = newId("create_account_group", {{"ledger_id", usd}, {"name", "Stocks"}, {"base_kind", "equity"}});

  // quantity × latest price is the opening balance, whatever balance_minor says; the group's kind wins.
  const int64_t fund = newId("create_account", {{"ledger_id", ledger}, {"kind", "cash"}, {"name", "沪深300"},
                                                {"group_id", equities}, {"quantity", 10}, {"latest_price", "2.345"},
                                                {"balance_minor", 777}});
  Account a = *db::selectOne<Account>(*db, "WHERE id = ?", fund);
  EXPECT_EQ(a.balanceMinor, 2345);
  EXPECT_EQ(a.kind, AccountKind::equity);
  EXPECT_EQ(a.groupId, equities);
  EXPECT_EQ(a.quantity, "10");
  EXPECT_EQ(a.latestPrice, "2.345");
  EXPECT_EQ(db->queryInt("SELECT value_minor FROM balance_history WHERE account_id = ?", fund), 2345);

  EXPECT_EQ(refusal("create_account", {{"ledger_id", ledger}, {"kind", "equity"}, {"name", "标普"}, {"group_id", foreignGroup}}),
            "归类不存在或不属于该账本：id=" + std::to_string(foreignGroup));
  EXPECT_EQ(refusal("create_account", {{"ledger_id", ledger}, {"kind", "Cash"}, {"name", "标普"}, {"group_id", equities}}),
            "kind 必须是：cash / fixedIncome / equity / crypto / other / liability");
  newId("create_account", {{"ledger_id", ledger}, {"kind", "cash"}, {"name", "余额宝"}});
  EXPECT_EQ(refusal("create_account", {{"ledger_id", ledger}, {"kind", "cash"}, {"name", " 余额宝 "}}), "同名账户已存在：余额宝");
  EXPECT_GT(newId("create_account", {{"ledger_id", ledger}, {"kind", "cash"}, {"name", "余额宝"}, {"institution", "支付宝"}}), 0);
  EXPECT_GT(newId("create_account", {{"ledger_id", usd}, {"kind", "cash"}, {"name", "余额宝"}}), 0);
  EXPECT_EQ(refusal("create_account", {{"ledger_id", ledger}, {"kind", "cash"}, {"name", std::string(51, 'n')}}),
            "账户名最多 50 个字");

  // Clearing the group keeps the kind.
  EXPECT_EQ(value("update_account", {{"account_id", fund}, {"clear_fields", {"group_id"}}}), "ok");
  a = *db::selectOne<Account>(*db, "WHERE id = ?", fund);
  EXPECT_EQ(a.groupId, std::nullopt);
  EXPECT_EQ(a.kind, AccountKind::equity);
  EXPECT_EQ(a.balanceMinor, 2345);

  // A cost price alone recomputes the balance from the stored quantity and price.
  EXPECT_EQ(value("set_account_balance", {{"account_id", fund}, {"value_minor", 1}, {"ledger_id", ledger}}), "ok");
  EXPECT_EQ(value("update_position", {{"account_id", fund}, {"cost_price", "2.1"}, {"ledger_id", ledger}}), 2345);
  EXPECT_EQ(testing::accountBalance(*db, fund), 2345);
  EXPECT_EQ(refusal("set_account_balance", {{"account_id", fund}, {"value_minor", 1}, {"ledger_id", usd}}),
            "账户不属于该账本：id=" + std::to_string(fund));

  // An over-long group name is an argument refusal, not a database error.
  EXPECT_EQ(refusal("create_account_group", {{"ledger_id", ledger}, {"name", std::string(31, 'g')}, {"base_kind", "cash"}}),
            "归类名最多 30 个字");
}

// The references an agent's write names are checked where every writer's are, in the
// repositories: another ledger's account, target account, category, group or linked account, and
// a category of the other type, are refused by each tool that can name them, and the ledger file
// holds exactly what it held.
TEST_F(WriteToolsProcess, EveryWriteToolRefusesAnotherLedgersRows) {
  int64_t usdCash = 0, usdMeals = 0, usdGroup = 0, tx = 0, memo = 0;
  {
    auto db = open();
    usdCash = testing::insertAccount(*db, usd, {"Checking", AccountKind::cash, 5000, "USD"});
    usdMeals = testing::categoryIdByName(*db, usd, "三餐");
    usdGroup = AccountGroupRepository(*db).add(AccountKind::equity, usd, "Stocks");
  }
  const int64_t salary = [&] { return testing::categoryIdByName(*open(), ledger, "工资"); }();
  tx = newId("add_transaction", {{"ledger_id", ledger}, {"type", "expense"}, {"amount_minor", 100},
                                 {"occurred_at", "2026-03-04"}, {"category_id", meals}, {"account_id", cash}});
  memo = newId("add_memo", {{"ledger_id", ledger}, {"kind", "mindset"}, {"body", "观望"}});
  const Json expense = {{"ledger_id", ledger}, {"type", "expense"}, {"amount_minor", 100},
                        {"occurred_at", "2026-03-04"}, {"category_id", meals}, {"account_id", cash}};
  auto with = [](Json a, const Json& changes) {
    for (auto it = changes.begin(); it != changes.end(); ++it) a[it.key()] = it.value();
    return a;
  };
  const std::string account = "账户不属于该账本：id=" + std::to_string(usdCash);
  const std::string category = "分类不存在或不属于该账本：id=" + std::to_string(usdMeals);
  struct Case {
    std::string tool;
    Json args;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"add_transaction", with(expense, {{"account_id", usdCash}}), account},
      {"add_transaction", with(expense, {{"category_id", usdMeals}}), category},
      {"add_transaction", with(expense, {{"category_id", salary}}), "分类类型与流水类型不一致：id=" + std::to_string(salary)},
      {"add_transaction", with(expense, {{"type", "transfer"}, {"category_id", nullptr}, {"to_account_id", usdCash}}), account},
      {"update_transaction", {{"id", tx}, {"account_id", usdCash}}, account},
      {"update_transaction", {{"id", tx}, {"category_id", usdMeals}}, category},
      {"create_account", {{"ledger_id", ledger}, {"kind", "cash"}, {"name", "新卡"}, {"group_id", usdGroup}},
       "归类不存在或不属于该账本：id=" + std::to_string(usdGroup)},
      {"create_account", {{"ledger_id", ledger}, {"kind", "cash"}, {"name", "新卡"}, {"group_id", 9999}},
       "归类不存在或不属于该账本：id=9999"},
      {"update_account", {{"account_id", cash}, {"group_id", usdGroup}},
       "归类不存在或不属于该账本：id=" + std::to_string(usdGroup)},
      {"add_trade",
       {{"ledger_id", ledger}, {"trade_date", "2026-03-04"}, {"channel", "券商"}, {"market", "cnStock"}, {"symbol", "600519"},
        {"name", "茅台"}, {"side", "buy"}, {"quantity", "1"}, {"price", "10"}, {"cash_account_id", usdCash}},
       "现金" + account},
      {"add_memo", {{"ledger_id", ledger}, {"kind", "decision"}, {"body", "加仓"}, {"account_id", usdCash}},
       "账户不存在或不属于该账本：id=" + std::to_string(usdCash)},
      {"update_memo", {{"memo_id", memo}, {"account_id", usdCash}},
       "账户不存在或不属于该账本：id=" + std::to_string(usdCash)},
  };
  // Today's history is recorded after the last write's reply went out; the next answer means it is there.
  call("list_accounts", Json::object());
  const std::string before = testing::databaseContent(path());
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(c.tool, c.args), c.text) << c.tool << " " << c.args.dump();
    EXPECT_EQ(testing::databaseContent(path()), before) << c.tool << " " << c.args.dump();
  }
}

// No write stores a clamped amount: a balance, or quantity × price, past the bound the drafts use
// is refused with "金额超出范围" and nothing is written. Before, these stored INT64_MAX, and from then
// on net_worth failed for the whole ledger.
TEST_F(WriteToolsProcess, NoWriteStoresAClampedAmount) {
  const int64_t fund = newId("create_account", {{"ledger_id", ledger}, {"kind", "equity"}, {"name", "基金"},
                                                {"quantity", "10"}, {"latest_price", "1"}});
  // Today's history is recorded after that reply went out; the next answer means it is there.
  call("list_accounts", Json::object());
  const std::string before = testing::databaseContent(path());
  struct Case {
    std::string tool;
    Json args;
  };
  const std::vector<Case> cases = {
      {"create_account", {{"ledger_id", ledger}, {"kind", "equity"}, {"name", "巨额"}, {"quantity", "100000000000000000"},
                          {"latest_price", "1.5"}}},
      {"create_account", {{"ledger_id", ledger}, {"kind", "cash"}, {"name", "巨额"}, {"balance_minor", 5000000000000000000}}},
      {"set_account_balance", {{"account_id", cash}, {"value_minor", 5000000000000000000}}},
      {"set_account_balance", {{"account_id", cash}, {"value_minor", -5000000000000000000}}},
      {"update_position", {{"account_id", fund}, {"quantity", "100000000000000000"}, {"latest_price", "1.5"}}},
      {"update_position", {{"account_id", fund}, {"latest_price", "1e17"}}},
      {"add_transaction", {{"ledger_id", ledger}, {"type", "income"}, {"amount_minor", 1000000000000000},
                           {"occurred_at", "2026-03-04"}, {"category_id", testing::categoryIdByName(*open(), ledger, "工资")},
                           {"account_id", cash}}},
  };
  for (const Case& c : cases) {
    // A price times a quantity is a market value: its rule says so.
    const char* text = c.args.contains("latest_price") ? "市值超出金额范围" : "金额超出范围";
    EXPECT_EQ(refusal(c.tool, c.args), text) << c.tool << " " << c.args.dump();
    EXPECT_EQ(testing::databaseContent(path()), before) << c.tool << " " << c.args.dump();
  }
  // The ledger still sums: net worth answers.
  const Json worth = call("net_worth", {{"ledger_id", ledger}});
  EXPECT_FALSE(worth.contains("isError")) << textOf(worth);
}

// Every currency argument is three ASCII letters or a stable coin the rate service prices (USDT,
// USDC), upper-cased, or is refused with a message; before, "A B", "€" and any four letters
// ("EURO") became exchange rates.
TEST_F(WriteToolsProcess, CurrencyArgumentsAreCodes) {
  const std::string code = "币种须为 3 个英文字母的代码（如 CNY、USD），或 USDT、USDC";
  const Json expense = {{"ledger_id", ledger}, {"type", "expense"}, {"amount_minor", 100}, {"occurred_at", "2026-03-04"},
                        {"category_id", meals}, {"account_id", cash}};
  const std::string before = testing::databaseContent(path());
  for (const char* currency : {"A B", "€", "US1", "DOLLAR", "¥", "EURO", "ABCD"}) {
    EXPECT_EQ(refusal("update_fx_rate", {{"currency", currency}, {"cny_per_unit", "7"}}), code) << currency;
    EXPECT_EQ(refusal("create_account", {{"ledger_id", ledger}, {"kind", "cash"}, {"name", "外币"}, {"currency", currency}}), code)
        << currency;
    Json a = expense;
    a["currency"] = currency;
    EXPECT_EQ(refusal("add_transaction", a), code) << currency;
    EXPECT_EQ(testing::databaseContent(path()), before) << currency;
  }
  EXPECT_EQ(textOf(call("update_fx_rate", {{"currency", " usdt "}, {"cny_per_unit", "7.2"}})), "USDT");
  EXPECT_EQ(textOf(call("update_fx_rate", {{"currency", "usdc"}, {"cny_per_unit", "7.2"}})), "USDC");
  EXPECT_EQ(textOf(call("update_fx_rate", {{"currency", "eur"}, {"cny_per_unit", "7.8"}})), "EUR");
}

// An agent's transaction is stored as the editor would store it: an expense or an income keeps no
// target account or arriving amount, a transfer no category. Before, an expense kept its
// to_account_id, the export printed "支出 … 转入账户" and the target account could not be deleted as
// in use. A same-currency transfer with an arriving amount other than what leaves is refused (the
// editor asks for none there), not stored without it under an "ok".
TEST_F(WriteToolsProcess, TransactionsAreStoredAsTheEditorWouldStoreThem) {
  auto window = open();
  const int64_t savings = testing::insertAccount(*window, ledger, {"储蓄B", AccountKind::cash, 50000});
  const int64_t dollars = testing::insertAccount(*window, ledger, {"美元", AccountKind::cash, 0, "USD"});
  window->exec("INSERT INTO fx_rates (currency, cny_per_unit) VALUES ('USD', '7.1')");
  const Json base = {{"ledger_id", ledger}, {"amount_minor", 1000}, {"occurred_at", "2026-03-04"}, {"account_id", cash}};
  struct Case {
    const char* name;
    Json args;
    std::optional<int64_t> category, target, arriving;
  };
  const std::vector<Case> cases = {
      {"transfer with a category", {{"type", "transfer"}, {"category_id", meals}, {"to_account_id", savings}},
       std::nullopt, savings, std::nullopt},
      {"same-currency transfer with the amount as arriving amount",
       {{"type", "transfer"}, {"to_account_id", savings}, {"to_amount_minor", 1000}}, std::nullopt, savings, std::nullopt},
      {"cross-currency transfer", {{"type", "transfer"}, {"to_account_id", dollars}, {"to_amount_minor", 140}},
       std::nullopt, dollars, 140},
  };
  for (const Case& c : cases) {
    Json args = base;
    args.update(c.args);
    const int64_t id = newId("add_transaction", args);
    const auto row = TransactionRepository(*window).byId(id);
    ASSERT_TRUE(row) << c.name;
    EXPECT_EQ(row->categoryId, c.category) << c.name;
    EXPECT_EQ(row->toAccountId, c.target) << c.name;
    EXPECT_EQ(row->toAmountMinor, c.arriving) << c.name;
  }
  Json arriving = base;
  arriving.update(Json{{"type", "transfer"}, {"to_account_id", savings}, {"to_amount_minor", 900}});
  const int64_t rowsBefore = testing::rowCount(*window, "transactions");
  EXPECT_EQ(refusal("add_transaction", arriving), "同币种转账的转入金额须等于转出金额；手续费请另记一笔支出");
  EXPECT_EQ(testing::rowCount(*window, "transactions"), rowsBefore);
  EXPECT_EQ(testing::accountBalance(*window, savings), 50000 + 1000 + 1000);

  // Turning a transfer into an expense lets the target go.
  Json transfer = base;
  transfer.update(Json{{"type", "transfer"}, {"to_account_id", savings}});
  const int64_t moved = newId("add_transaction", transfer);
  EXPECT_EQ(value("update_transaction", {{"id", moved}, {"type", "expense"}, {"category_id", meals}}), "ok");
  const auto row = TransactionRepository(*window).byId(moved);
  EXPECT_EQ(row->toAccountId, std::nullopt);
  EXPECT_EQ(row->categoryId, meals);
  EXPECT_EQ(testing::accountBalance(*window, savings), 50000 + 1000 + 1000);
  EXPECT_EQ(window->queryInt("SELECT COUNT(*) FROM transactions WHERE type <> 'transfer' AND "
                             "(to_account_id IS NOT NULL OR to_amount_minor IS NOT NULL)"),
            0);
}

// A transfer within one currency that an earlier build stored with an arriving amount of its own
// (200.00 sent, 199.00 arriving). An agent's update of its note changes the note alone; one that
// clears the arriving amount lets the whole amount arrive.
TEST_F(WriteToolsProcess, AnUpdateOfTheNoteKeepsAnEarlierBuildsArrivingAmount) {
  auto window = open();
  const int64_t savings = testing::insertAccount(*window, ledger, {"储蓄B", AccountKind::cash, 19900});
  window->exec("UPDATE accounts SET balance_minor = 80000 WHERE id = " + std::to_string(cash));
  window->exec("INSERT INTO transactions (ledger_id, type, amount_minor, currency, account_id, to_account_id, "
               "to_amount_minor, occurred_at) VALUES (" + std::to_string(ledger) + ", 'transfer', 20000, 'CNY', " +
               std::to_string(cash) + ", " + std::to_string(savings) + ", 19900, 1767225600)");
  const int64_t id = window->queryInt("SELECT max(id) FROM transactions").value_or(-1);
  EXPECT_EQ(value("update_transaction", {{"id", id}, {"note", "手续费 1 元"}}), "ok");
  auto row = TransactionRepository(*window).byId(id);
  EXPECT_EQ(row->note, "手续费 1 元");
  EXPECT_EQ(row->toAmountMinor, 19900);
  EXPECT_EQ(testing::accountBalance(*window, savings), 19900);
  EXPECT_EQ(testing::accountBalance(*window, cash), 80000);
  EXPECT_EQ(value("update_transaction", {{"id", id}, {"clear_fields", {"to_amount_minor"}}}), "ok");
  EXPECT_EQ(TransactionRepository(*window).byId(id)->toAmountMinor, std::nullopt);
  EXPECT_EQ(testing::accountBalance(*window, savings), 20000);
  EXPECT_EQ(testing::accountBalance(*window, cash), 80000);
}

// One voice: a value an agent gives that the write would not keep is refused in words, never
// dropped under "ok". An expense or income keeps no target account and no arriving amount; an
// arriving amount the agent names is its own even where it equals the row's (an earlier build's
// 199.00 of 200.00 named again with a new amount), and is refused where it would be dropped. One
// the agent does not name goes as it always went once the amount changes.
TEST_F(WriteToolsProcess, AValueTheWriteWouldDropIsRefusedNeverAnsweredOk) {
  auto window = open();
  const int64_t savings = testing::insertAccount(*window, ledger, {"储蓄B", AccountKind::cash, 19900});
  const int64_t salary = testing::categoryIdByName(*window, ledger, "工资");
  const Json spent = {{"ledger_id", ledger}, {"type", "expense"}, {"amount_minor", 1000}, {"occurred_at", "2026-03-04"},
                      {"account_id", cash}, {"category_id", meals}};
  Json earned = spent;
  earned.update(Json{{"type", "income"}, {"category_id", salary}});
  const std::string target = "to_account_id 只用于转账（type 为 transfer）：支出 / 收入没有转入账户，不要传它";
  const std::string arriving = "to_amount_minor 只用于转账（type 为 transfer）：支出 / 收入没有转入金额，不要传它";
  const std::string before = testing::databaseContent(path());
  for (const Json& base : {spent, earned}) {
    Json withTarget = base, withArriving = base;
    withTarget["to_account_id"] = savings;
    withArriving["to_amount_minor"] = 900;
    EXPECT_EQ(refusal("add_transaction", withTarget), target);
    EXPECT_EQ(refusal("add_transaction", withArriving), arriving);
  }
  EXPECT_EQ(testing::databaseContent(path()), before);
  const int64_t expense = newId("add_transaction", spent);
  EXPECT_EQ(refusal("update_transaction", {{"id", expense}, {"to_account_id", savings}}), target);
  EXPECT_EQ(refusal("update_transaction", {{"id", expense}, {"note", "午饭"}, {"to_amount_minor", 5}}), arriving);
  EXPECT_EQ(TransactionRepository(*window).byId(expense)->note, std::nullopt);

  window->exec("UPDATE accounts SET balance_minor = 80000 WHERE id = " + std::to_string(cash));
  window->exec("INSERT INTO transactions (ledger_id, type, amount_minor, currency, account_id, to_account_id, "
               "to_amount_minor, occurred_at) VALUES (" + std::to_string(ledger) + ", 'transfer', 20000, 'CNY', " +
               std::to_string(cash) + ", " + std::to_string(savings) + ", 19900, 1767225600)");
  const int64_t moved = window->queryInt("SELECT max(id) FROM transactions").value_or(-1);
  EXPECT_EQ(refusal("update_transaction", {{"id", moved}, {"amount_minor", 30000}, {"to_amount_minor", 19900}}),
            "同币种转账的转入金额须等于转出金额；手续费请另记一笔支出");
  auto row = TransactionRepository(*window).byId(moved);
  EXPECT_EQ(row->amountMinor, 20000);
  EXPECT_EQ(row->toAmountMinor, 19900);
  EXPECT_EQ(value("update_transaction", {{"id", moved}, {"amount_minor", 30000}}), "ok");
  row = TransactionRepository(*window).byId(moved);
  EXPECT_EQ(row->amountMinor, 30000);
  EXPECT_EQ(row->toAmountMinor, std::nullopt);
}

// An earlier build's cash account that holds a quantity and a price has no position: its balance
// is no quantity × price. update_position naming the quantity it holds is refused, and one naming
// nothing leaves the balance as it was (it turned 1,000.00 into 6.00).
TEST_F(WriteToolsProcess, UpdatePositionNeverRecomputesAnAccountOfAKindWithoutHoldings) {
  auto window = open();
  window->exec("UPDATE accounts SET quantity = '3', latest_price = '2', balance_minor = 100000 WHERE id = " +
               std::to_string(cash));
  EXPECT_EQ(refusal("update_position", {{"account_id", cash}, {"quantity", "3"}}), "数量：该类型没有此项");
  EXPECT_EQ(refusal("update_position", {{"account_id", cash}, {"latest_price", "2"}}), "最新单价：该类型没有此项");
  EXPECT_EQ(testing::accountBalance(*window, cash), 100000);
  EXPECT_EQ(value("update_position", {{"account_id", cash}}), 100000);
  EXPECT_EQ(testing::accountBalance(*window, cash), 100000);
}

TEST_F(WriteToolsProcess, ADryRunListsExactlyTheRowsAWriteWouldChangeAndTheWindowSeesTheRealWrite) {
  const std::string month = monthKey(clock::now());
  const Json args = {{"ledger_id", ledger}, {"type", "expense"}, {"amount_minor", 1250},
                     {"occurred_at", "2026-03-04 12:30"}, {"category_id", meals}, {"account_id", cash},
                     {"note", "午饭"}, {"dry_run", true}};
  const Json r = call("add_transaction", args);
  ASSERT_FALSE(r.contains("isError")) << textOf(r);
  Json expected = Json::parse(R"({"dry_run":true,"result":1,"changes":[
      {"table":"accounts","op":"update","key":0,"fields":{"balance_minor":[10000,8750]}},
      {"table":"transactions","op":"insert","key":1,"fields":{"id":1,"ledger_id":0,"type":"expense",
       "amount_minor":1250,"currency":"CNY","category_id":0,"account_id":0,"to_account_id":null,
       "to_amount_minor":null,"occurred_at":0,"note":"午饭","counterparty":null,"recurring_rule_id":null}},
      {"table":"balance_history","op":"insert","key":[0,""],"fields":{"account_id":0,"month":"","value_minor":8750}}]})");
  auto& changes = expected["changes"];
  changes[0]["key"] = cash;
  changes[1]["fields"]["ledger_id"] = ledger;
  changes[1]["fields"]["category_id"] = meals;
  changes[1]["fields"]["account_id"] = cash;
  changes[1]["fields"]["occurred_at"] = DateTime::local(2026, 3, 4, 12, 30).seconds();
  changes[2]["key"] = Json::array({cash, month});
  changes[2]["fields"]["account_id"] = cash;
  changes[2]["fields"]["month"] = month;
  EXPECT_EQ(r["structuredContent"].dump(), expected.dump());
  EXPECT_EQ(textOf(r), expected.dump());

  // Nothing was written: no row, no backup, no audit line, no marker, no asset history.
  auto window = open();
  EXPECT_EQ(testing::rowCount(*window, "transactions"), 0);
  EXPECT_EQ(testing::rowCount(*window, "balance_history"), 0);
  EXPECT_EQ(testing::rowCount(*window, "asset_daily"), 0);
  EXPECT_EQ(testing::accountBalance(*window, cash), 10000);
  EXPECT_FALSE(fs::exists(dir / kBackupDirName));
  EXPECT_FALSE(fs::exists(dir / kAuditLogName));
  EXPECT_FALSE(fs::exists(dir / kMarkerName));

  // The window keeps its lists open while the agent writes for real.
  auto txList = TransactionRepository(*window).watch(ledger, TxFilter::monthOf(DateTime::local(2026, 3, 4)));
  AccountRepository accounts(*window);
  auto accountList = accounts.watchAll(ledger);
  ASSERT_TRUE(txList->current().ok());
  EXPECT_TRUE(txList->current().value->empty());

  Json real = args;
  real.erase("dry_run");
  EXPECT_EQ(value("add_transaction", real), 1);
  const auto marker = readMarker(dir.str());
  ASSERT_TRUE(marker);
  EXPECT_EQ((*marker)["op"], "add_transaction");
  EXPECT_EQ((*marker)["id"], 1);
  EXPECT_EQ(readAudit(dir.str(), 5).size(), 1u);
  EXPECT_EQ(listBackups(dir.str()).size(), 1u);
  // Today's history of both ledgers is recorded right after the reply went out, before the server
  // reads its next request: once the next call is answered, it is there.
  call("list_accounts", Json::object());
  EXPECT_EQ(testing::rowCount(*window, "asset_daily"), 2);

  // A new marker makes the window re-run every open query.
  window->markAllTablesChanged();
  ASSERT_TRUE(txList->current().ok()) << txList->current().errorMessage();
  ASSERT_EQ(txList->current().value->size(), 1u);
  EXPECT_EQ(txList->current().value->at(0).note, "午饭");
  ASSERT_TRUE(accountList->current().ok());
  EXPECT_EQ(accountList->current().value->at(0).balanceMinor, 8750);
  EXPECT_EQ(window->queryInt("SELECT value_minor FROM balance_history WHERE account_id = ? AND month = ?", cash, month),
            8750);
}

// Balances are never stored apart from their causes: after a long run of agent adds, updates,
// deletes, refused cross-ledger attempts and dry runs in two ledgers, every account's balance is its
// opening balance plus the effects of the transactions that remain, and the month's history agrees.
TEST_F(WriteToolsProcess, EveryBalanceIsTheSumOfItsEffectsAfterManyAgentWritesInTwoLedgers) {
  struct Opened {
    int64_t id;
    int64_t ledger;
    bool liability;
    int64_t opening;
  };
  std::vector<Opened> accounts = {{cash, ledger, false, 10000}};
  // Accounts in a currency other than CNY need its rate, also in a ledger based on that currency.
  open()->exec("INSERT INTO fx_rates (currency, cny_per_unit) VALUES ('USD', '7.1')");
  auto create = [&](int64_t in, const char* name, const char* kind, int64_t opening) {
    const int64_t id = newId("create_account", {{"ledger_id", in}, {"kind", kind}, {"name", name},
                                                {"balance_minor", opening}, {"currency", in == usd ? "USD" : "CNY"}});
    accounts.push_back({id, in, std::string(kind) == "liability", opening});
  };
  create(ledger, "银行卡", "cash", 500000);
  create(ledger, "信用卡", "liability", 12000);
  create(ledger, "基金", "equity", 0);
  create(usd, "Checking", "cash", 20000);
  create(usd, "Card", "liability", 1000);
  create(usd, "Savings", "fixedIncome", 300000);

  std::map<int64_t, std::vector<int64_t>> categories;  // [ledger] → expense ids, then income ids
  std::map<int64_t, std::vector<int64_t>> incomes;
  {
    auto db = open();
    for (int64_t l : {ledger, usd}) {
      for (const auto& c : db::select<LedgerCategory>(*db, "WHERE ledger_id = ?", l))
        (c.type == CategoryType::expense ? categories[l] : incomes[l]).push_back(c.id);
    }
  }
  auto db = open();
  std::mt19937 rng(31);
  auto pick = [&](const auto& v) { return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)]; };
  auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
  auto amount = [&] { return std::uniform_int_distribution<int64_t>(1, 200000)(rng); };
  auto accountOf = [&](int64_t l) {
    std::vector<int64_t> ids;
    for (const auto& a : accounts)
      if (a.ledger == l) ids.push_back(a.id);
    return pick(ids);
  };
  auto otherLedger = [&](int64_t l) { return l == ledger ? usd : ledger; };
  // Fields that make a valid transaction of `type` in ledger l.
  auto fieldsFor = [&](int64_t l, const std::string& type) {
    Json f = {{"type", type}, {"amount_minor", amount()}, {"account_id", accountOf(l)}};
    if (type == "transfer") {
      int64_t to = accountOf(l);
      while (to == f["account_id"]) to = accountOf(l);
      f["to_account_id"] = to;
      // Each ledger keeps one currency: an arriving amount can only be what leaves (another is
      // refused). The draw keeps the run's sequence as it was.
      if (chance(40) && amount() > 0) f["to_amount_minor"] = f["amount_minor"];
    } else {
      f["category_id"] = pick(type == "expense" ? categories[l] : incomes[l]);
    }
    return f;
  };
  const std::vector<std::string> types = {"expense", "income", "transfer"};
  std::vector<int64_t> live;
  auto balances = [&] {
    std::vector<int64_t> out;
    for (const auto& a : accounts) out.push_back(testing::accountBalance(*db, a.id));
    return out;
  };

  int refusedCrossLedger = 0, dryRuns = 0, updates = 0, deletes = 0;
  for (int step = 0; step < 120; ++step) {
    const int op = std::uniform_int_distribution<int>(0, 9)(rng);
    if (op < 5 || live.empty()) {  // add
      const int64_t l = chance(50) ? ledger : usd;
      Json a = fieldsFor(l, pick(types));
      a["ledger_id"] = l;
      a["occurred_at"] = "2026-03-0" + std::to_string(1 + step % 9) + " 10:00";
      a["currency"] = l == usd ? "USD" : "CNY";
      if (chance(10)) {  // an account of the other ledger: refused, nothing moves
        a["account_id"] = accountOf(otherLedger(l));
        const auto before = balances();
        EXPECT_EQ(refusal("add_transaction", a).rfind("账户不属于该账本：id=", 0), 0u) << a.dump();
        EXPECT_EQ(balances(), before);
        ++refusedCrossLedger;
        continue;
      }
      if (chance(10)) {  // a dry run changes nothing
        a["dry_run"] = true;
        const auto before = balances();
        EXPECT_TRUE(value("add_transaction", a)["dry_run"].get<bool>());
        EXPECT_EQ(balances(), before);
        ++dryRuns;
        continue;
      }
      live.push_back(newId("add_transaction", a));
    } else if (op < 9) {  // update
      const int64_t id = pick(live);
      const TxRecord stored = *db::selectOne<TxRecord>(*db, "WHERE id = ?", id);
      Json a;
      const int kind = std::uniform_int_distribution<int>(0, 3)(rng);
      if (kind == 0) {
        a = {{"amount_minor", amount()}};
      } else if (kind == 1) {  // a new shape of the transaction, in its own ledger
        a = fieldsFor(stored.ledgerId, pick(types));
        if (a["type"] == "transfer") {
          a["clear_fields"] = {"category_id"};
          if (!a.contains("to_amount_minor") && chance(50)) a["clear_fields"].push_back("to_amount_minor");
        } else {
          a["clear_fields"] = {"to_account_id", "to_amount_minor"};
        }
      } else if (kind == 2) {
        a = {{"note", "第 " + std::to_string(step) + " 步"}, {"occurred_at", "2026-03-02"}};
      } else {  // another ledger's account: refused, nothing moves
        a = {{stored.type == TxType::transfer && chance(50) ? "to_account_id" : "account_id",
              accountOf(otherLedger(stored.ledgerId))}};
        a["id"] = id;
        const auto before = balances();
        EXPECT_EQ(refusal("update_transaction", a).rfind("账户不属于该账本：id=", 0), 0u) << a.dump();
        EXPECT_EQ(balances(), before);
        ++refusedCrossLedger;
        continue;
      }
      a["id"] = id;
      EXPECT_EQ(value("update_transaction", a), "ok");
      ++updates;
    } else {  // delete
      const int64_t id = pick(live);
      EXPECT_EQ(value("delete_transaction", {{"id", id}, {"confirm", true}}), "ok");
      live.erase(std::find(live.begin(), live.end(), id));
      ++deletes;
    }
  }
  EXPECT_GT(refusedCrossLedger, 3);
  EXPECT_GT(dryRuns, 0);
  EXPECT_GT(updates, 20);
  EXPECT_GT(deletes, 5);
  EXPECT_GT(live.size(), 10u);

  // The expected balances, computed here from the rows that remain.
  std::map<int64_t, int64_t> expected;
  std::map<int64_t, bool> liability;
  for (const auto& a : accounts) {
    expected[a.id] = a.opening;
    liability[a.id] = a.liability;
  }
  auto move = [&](std::optional<int64_t> id, int64_t delta) {
    if (id) expected[*id] += liability[*id] ? -delta : delta;
  };
  const auto rows = db::select<TxRecord>(*db);
  ASSERT_EQ(rows.size(), live.size());
  for (const auto& t : rows) {
    if (t.type == TxType::expense) move(t.accountId, -t.amountMinor);
    if (t.type == TxType::income) move(t.accountId, t.amountMinor);
    if (t.type == TxType::transfer) {
      move(t.accountId, -t.amountMinor);
      move(t.toAccountId, t.toAmountMinor.value_or(t.amountMinor));
    }
    // Every transaction stayed inside its own ledger.
    for (const auto& ref : {t.accountId, t.toAccountId}) {
      if (ref) {
        EXPECT_EQ(db::selectOne<Account>(*db, "WHERE id = ?", *ref)->ledgerId, t.ledgerId) << t.id;
      }
    }
  }
  const std::string month = monthKey(clock::now());
  for (const auto& a : accounts) {
    EXPECT_EQ(testing::accountBalance(*db, a.id), expected[a.id]) << "account " << a.id;
    EXPECT_EQ(db->queryInt("SELECT value_minor FROM balance_history WHERE account_id = ? AND month = ?", a.id, month),
              expected[a.id])
        << "account " << a.id;
  }
  EXPECT_EQ(listBackups(dir.str()).size(), static_cast<size_t>(kKeptBackups));
}

}  // namespace
}  // namespace vellumar::mcp
