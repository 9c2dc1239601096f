// The read tools through the real `vellumar --mcp` process, on a ledger built through the
// repositories.
#include <gtest/gtest.h>

#include "core/db/tables/all.h"
#include "features/account/data/account_repository.h"
#include "features/asset_history/data/asset_history_repository.h"
#include "features/ledger/data/ledger_repository.h"
#include "core/db/settings_repository.h"
#include "mcp/tools/read_ledger_fixture.h"

namespace vellumar::testing {
namespace {

using Json = nlohmann::ordered_json;

// Gathers a table's column names in declaration order, so a tool's row objects can be required to
// carry exactly the stored columns, in the same order.
std::vector<std::string> columnsOf(const db::TableInfo& table) {
  std::vector<std::string> names;
  for (size_t i = 0; i < table.columnCount(); ++i) names.push_back(table.columnInfo(i).name);
  return names;
}

// The JSON-RPC request is sent raw rather than through callTool, so the test sees the whole tool
// array in its served order.
TEST_F(ReadToolsProcess, ListsEveryReadToolInItsFixedPlaceWithItsExactDefinition) {
  const Json tools = server->request(Json::parse(R"({"jsonrpc":"2.0","id":"l","method":"tools/list"})"))["result"]["tools"];
  std::vector<std::string> names;
  for (const auto& t : tools) names.push_back(t["name"]);
  // Guards the slice below, since begin() + 11 on a shorter vector is undefined; tools beyond the
  // first eleven are allowed and not checked here.
  ASSERT_GE(names.size(), 11u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 11),
            (std::vector<std::string>{"schema", "query", "list_accounts", "list_categories", "latest_snapshot",
                                      "list_account_groups", "net_worth", "list_asset_history", "list_trades",
                                      "check_stops", "list_actions"}));
  // ro, ledgerOnly and noArgs are shared fragments spliced into the expected texts; because tools
  // are compared by dump(), key order, escaping and spacing must match byte for byte.
  const std::string ro = R"("annotations":{"readOnlyHint":true})";
  const std::string ledgerOnly =
      R"("inputSchema":{"type":"object","properties":{"ledger_id":{"type":"integer"}},"required":["ledger_id"]},)";
  const std::string noArgs = R"("inputSchema":{"type":"object","properties":{}},)";
  // The expected definitions start at list_accounts, the third tool; schema and query are checked
  // only for their place, which is why the loop below reads tools[i + 2].
  const std::vector<std::string> expected = {
      R"({"name":"list_accounts","description":"全部账户（含当前余额 balance_minor，单位分），按账本与排序号排列。",)" +
          noArgs + ro + "}",
      R"({"name":"list_categories","description":"全部收支分类（两级，parent_id 为空是一级分类）。",)" + noArgs + ro +
          "}",
      R"({"name":"latest_snapshot","description":"最近一次发给 AI 的财务快照原文；还没有快照时返回说明。",)" + noArgs +
          ro + "}",
      R"({"name":"list_account_groups","description":"账本的账户归类（含挂靠账户数），按大类与排序号排列。",)" +
          ledgerOnly + ro + "}",
      R"({"name":"net_worth","description":"账本当前净资产：只算「计入统计」且未隐藏的账户，按当前余额折成本位币分。返回 base_currency / assets_minor / liabilities_minor / net_minor / by_kind / by_group / accounts / missing_fx（缺汇率币种按 1 计算并列此）。",)" +
          ledgerOnly + ro + "}",
      R"({"name":"list_asset_history","description":"账本每日资产历史（软件启动、记账、改余额后自动记录，同一天只留最后一次；本位币按当天汇率冻结），按日期升序。返回 day / base_currency / assets_minor / liabilities_minor / net_minor / missing_fx；with_accounts=true 时附 accounts（各账户 id / name / kind / group / currency / balance_minor / base_minor）。limit 取区间内最近 N 天（默认 400，最多 1000）。",)"
      R"("inputSchema":{"type":"object","properties":{"ledger_id":{"type":"integer"},)"
      R"("from":{"type":"string","description":"起始日期 YYYY-MM-DD（含），缺省不限"},)"
      R"("to":{"type":"string","description":"截止日期 YYYY-MM-DD（含），缺省不限"},)"
      R"("with_accounts":{"type":"boolean","description":"是否附各账户明细，默认 false"},)"
      R"("limit":{"type":"integer","description":"取区间内最近 N 天，默认 400，1–1000"}},"required":["ledger_id"]},)" +
          ro + "}",
      R"({"name":"list_trades","description":"账本的交易日志行，按交易时间倒序；symbol 精确匹配过滤；open_only=true 时只保留当前仍持有（净数量 > 0 或按金额仍为正）的 market+symbol。",)"
      R"("inputSchema":{"type":"object","properties":{"ledger_id":{"type":"integer"},"symbol":{"type":"string"},)"
      R"("open_only":{"type":"boolean"},"limit":{"type":"integer","description":"默认 200，上限 500"}},"required":["ledger_id"]},)" +
          ro + "}",
      R"({"name":"check_stops","description":"逐持仓检查止损 / 止盈，返回每个持仓的当前价、来源与状态。\n当前价来源：prices（{symbol: 十进制字符串}）优先；否则同账本账户里 latest_price 非空且账户名包含该 symbol（不区分大小写）的账户恰好 1 个时用它，否则状态为「无价格」。near_pct：距止损 / 止盈多少百分比内算「接近」（默认 5）。status：止损已触发 / 止盈已触发 / 接近止损 / 接近止盈 / 正常 / 无价格。",)"
      R"("inputSchema":{"type":"object","properties":{"ledger_id":{"type":"integer"},)"
      R"("prices":{"type":"object","description":"symbol → 当前价（十进制字符串）"},"near_pct":{"type":"string"}},"required":["ledger_id"]},)" +
          ro + "}",
      R"({"name":"list_actions","description":"账本的行动清单（来自 AI 建议会话），先列未完成的再按 id 排序；done=true/false 时按完成状态过滤。due_date 输出为 YYYY-MM-DD。",)"
      R"("inputSchema":{"type":"object","properties":{"ledger_id":{"type":"integer"},"done":{"type":"boolean"}},"required":["ledger_id"]},)" +
          ro + "}",
  };
  // The offset of 2 skips schema and query; names[i + 2] labels which tool differed.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(tools[i + 2].dump(), expected[i]) << names[i + 2];
}

// list_accounts takes no arguments, so an empty object is passed and every ledger's accounts come
// back together.
TEST_F(ReadToolsProcess, ListAccountsGivesEveryStoredColumnOfEveryLedgerInOrder) {
  const Json accounts = rows("list_accounts", Json::object());
  const auto columns = columnsOf(db::tableOf<Account>());
  std::vector<int64_t> ids;
  for (const auto& a : accounts) {
    // Equal vectors mean the same keys in the same order, so an added, dropped or reordered column
    // fails here.
    EXPECT_EQ(keysOf(a), columns);
    ids.push_back(a["id"]);
  }
  // By ledger, then sort order (0 for most, 1 for the card, 5 for cash), then id; hidden accounts
  // and those outside statistics included.
  EXPECT_EQ(ids, (std::vector<int64_t>{f.savings, f.usd, f.hkd, f.hiddenAccount, f.outsideStats, f.moutai, f.btcHot,
                                       f.btcCold, f.tsla, f.card, f.cash, f.checking}));
  // Stored values: minor units, 0/1 flags, kinds by name, seconds, null for empty.
  const Json& hidden = accounts[3];
  // The hidden account is still listed, with hidden stored as 1 while include_in_stats keeps its
  // own value.
  EXPECT_EQ(hidden["hidden"], 1);
  EXPECT_EQ(hidden["include_in_stats"], 1);
  // The fifth account is the one outside statistics, stored as 0.
  EXPECT_EQ(accounts[4]["include_in_stats"], 0);
  // 5100000 minor units is 51,000.00: balances are stored as integer cents, not decimals.
  EXPECT_EQ(accounts[0]["balance_minor"], 5100000);
  EXPECT_EQ(accounts[0]["group_id"], f.reserveGroup);
  EXPECT_EQ(accounts[9]["kind"], "liability");
  // latest_price stays a decimal text rather than becoming a JSON number.
  EXPECT_EQ(accounts[5]["latest_price"], "1600");
  EXPECT_TRUE(accounts[0]["note"].is_null());
  EXPECT_TRUE(accounts[0]["created_at"].is_number_integer());
  EXPECT_TRUE(accounts[0]["updated_at"].is_number_integer());
  // The last row belongs to the second ledger, so the ledger is the primary sort key.
  EXPECT_EQ(accounts[11]["ledger_id"], f.dollar);
}

TEST_F(ReadToolsProcess, ListCategoriesGivesBothLedgersByTypeAndSortOrder) {
  const Json categories = rows("list_categories", Json::object());
  // Matching the table's row count shows no category of either ledger is dropped.
  ASSERT_EQ(static_cast<int64_t>(categories.size()), rowCount(*db, "categories"));
  const auto columns = columnsOf(db::tableOf<LedgerCategory>());
  for (size_t i = 0; i < categories.size(); ++i) {
    const Json& c = categories[i];
    EXPECT_EQ(keysOf(c), columns);
    // The first row has no predecessor to compare with.
    if (i == 0) continue;
    const Json& p = categories[i - 1];
    // Tuples compare field by field, so EXPECT_LT demands strictly ascending ledger, then type
    // text, then sort_order, with id breaking ties between rows equal in the first three.
    const auto key = [](const Json& r) {
      return std::make_tuple(r["ledger_id"].get<int64_t>(), r["type"].get<std::string>(),
                             r["sort_order"].get<int64_t>(), r["id"].get<int64_t>());
    };
    EXPECT_LT(key(p), key(c)) << i;
  }
  EXPECT_EQ(categories.front()["ledger_id"], f.home);
  // As text, "expense" sorts before "income", so the first row of the first ledger is an expense
  // and the last row of the last ledger is income.
  EXPECT_EQ(categories.front()["type"], "expense");
  EXPECT_TRUE(categories.front()["parent_id"].is_null());
  EXPECT_EQ(categories.back()["ledger_id"], f.dollar);
  EXPECT_EQ(categories.back()["type"], "income");
}

TEST_F(ReadToolsProcess, LatestSnapshotIsTheNewestOfAnyLedgerOrAnExplanation) {
  // Before any snapshot exists the tool answers with a fixed explanatory text, not an error, even
  // with null arguments.
  Json r = server->callTool("latest_snapshot", nullptr);
  EXPECT_EQ(r.dump(), R"({"content":[{"text":"还没有快照。","type":"text"}]})");
  // Inserts a snapshot row directly with fixed metadata; only the ledger and the markdown vary
  // between calls.
  auto snapshot = [&](int64_t ledger, const std::string& md) {
    db::insert(*db, db::Companion<FinanceSnapshot>()
                        .set(&FinanceSnapshot::ledgerId, ledger)
                        .set(&FinanceSnapshot::formatVersion, int64_t{18})
                        .set(&FinanceSnapshot::maskLevel, MaskLevel::l1)
                        .set(&FinanceSnapshot::rangeStart, DateTime::local(2024, 1, 1))
                        .set(&FinanceSnapshot::rangeEnd, DateTime::local(2024, 3, 1))
                        .set(&FinanceSnapshot::templateKey, "general")
                        .set(&FinanceSnapshot::question, "")
                        .set(&FinanceSnapshot::contentMd, md)
                        .set(&FinanceSnapshot::sha256, std::string(64, 'a')));
  };
  snapshot(f.home, "# 旧快照");
  // This second insert is the one returned although it belongs to another ledger: latest_snapshot
  // does not filter by ledger.
  snapshot(f.dollar, "# 财务快照\n\n- 净资产：**¥1,000.00**\n");
  r = server->callTool("latest_snapshot", Json::object());
  // The markdown comes back verbatim as the text content, newlines included.
  EXPECT_EQ(r.dump(), R"({"content":[{"text":"# 财务快照\n\n- 净资产：**¥1,000.00**\n","type":"text"}]})");
}

TEST_F(ReadToolsProcess, ListAccountGroupsSortsByKindSortOrderAndNameWithAccountCounts) {
  // Compared as one dump, so row order and key order are both fixed; the two cash groups share
  // kind and sort order, leaving the name to order them.
  const Json groups = rows("list_account_groups", {{"ledger_id", f.home}});
  EXPECT_EQ(groups.dump(),
            Json::array({Json{{"id", f.reserveGroup}, {"name", "备用金"}, {"base_kind", "cash"}, {"sort_order", 0},
                              {"accounts", 1}},
                         Json{{"id", f.spareGroup}, {"name", "零钱"}, {"base_kind", "cash"}, {"sort_order", 0},
                              {"accounts", 1}},
                         Json{{"id", f.brokerGroup}, {"name", "券商"}, {"base_kind", "equity"}, {"sort_order", 1},
                              {"accounts", 2}},
                         Json{{"id", f.debtGroup}, {"name", "房贷车贷"}, {"base_kind", "liability"},
                              {"sort_order", 0}, {"accounts", 1}}})
                .dump());
  // A kind this build does not know is listed after every known one.
  db->run("INSERT INTO account_groups(ledger_id, name, base_kind, sort_order) VALUES (?, '养老金', 'pension', -1)",
          f.home);
  // The new group has sort_order -1, which would put it first if sort order came before kind; its
  // last place shows kind is the primary key.
  const Json withUnknown = rows("list_account_groups", {{"ledger_id", f.home}});
  ASSERT_EQ(withUnknown.size(), 5u);
  EXPECT_EQ(withUnknown[4]["base_kind"], "pension");
  // A group with no accounts is listed with a count of 0 rather than left out.
  EXPECT_EQ(withUnknown[4]["accounts"], 0);

  // A ledger without groups and a ledger that does not exist both give an empty array; unlike
  // net_worth, this tool does not refuse an unknown ledger.
  EXPECT_EQ(rows("list_account_groups", {{"ledger_id", f.dollar}}).dump(), "[]");
  EXPECT_EQ(rows("list_account_groups", {{"ledger_id", 999}}).dump(), "[]");
  EXPECT_EQ(refusal("list_account_groups", Json::object()), "缺少参数 ledger_id");
  // An integral double such as 1.0 is refused: ledger_id must be a JSON integer.
  EXPECT_EQ(refusal("list_account_groups", {{"ledger_id", 1.0}}), "ledger_id 必须是整数");
}

TEST_F(ReadToolsProcess, NetWorthIsAnObjectOfTheCountedAccountsInTheBaseCurrency) {
  const Json r = server->callTool("net_worth", {{"ledger_id", f.home}});
  // A result without isError is a success; on failure the whole reply is printed.
  ASSERT_FALSE(r.contains("isError")) << r.dump();
  // The text content is the serialized form of the same object given as structuredContent.
  const Json nw = Json::parse(r["content"][0]["text"].get<std::string>());
  EXPECT_EQ(r["structuredContent"], nw);
  EXPECT_EQ(keysOf(nw), (std::vector<std::string>{"base_currency", "assets_minor", "liabilities_minor", "net_minor",
                                                  "by_kind", "by_group", "accounts", "missing_fx"}));
  EXPECT_EQ(nw["base_currency"], "CNY");
  // Cash 1,000 + savings 51,000 + US$100 at 7.1 + HK$200 at 1 (no rate) + 160,000 + 60,000 + 61,000.
  EXPECT_EQ(nw["assets_minor"], 100000 + 5100000 + 71000 + 20000 + 16000000 + 6000000 + 6100000);
  EXPECT_EQ(nw["liabilities_minor"], 200000);
  // Liabilities are positive, so net is 33391000 − 200000 = 33191000.
  EXPECT_EQ(nw["net_minor"], nw["assets_minor"].get<int64_t>() - 200000);
  // HKD is listed because it had no rate and was counted at 1.
  EXPECT_EQ(nw["missing_fx"].dump(), R"(["HKD"])");
  // The four cash accounts: 100000 + 5100000 + 71000 + 20000 = 5291000.
  EXPECT_EQ(nw["by_kind"]["cash"], 100000 + 5100000 + 71000 + 20000);
  EXPECT_EQ(nw["by_kind"]["liability"], 200000);
  EXPECT_EQ(nw["by_group"]["券商"], 16000000);
  // Accounts without a group are summed under one fixed bucket name instead of being dropped from
  // by_group.
  EXPECT_EQ(nw["by_group"]["未分组"], 100000 + 20000 + 6000000 + 6100000);
  std::vector<int64_t> ids;
  // Same order as list_accounts, minus the hidden account, the one outside statistics and the
  // other ledger's account.
  for (const auto& a : nw["accounts"]) ids.push_back(a["id"]);
  // Hidden accounts and those outside statistics are not counted.
  EXPECT_EQ(ids, (std::vector<int64_t>{f.savings, f.usd, f.hkd, f.moutai, f.btcHot, f.btcCold, f.tsla, f.card, f.cash}));
  // Each entry carries both the balance in its own currency and its base value: 10000 USD cents ×
  // 7.1 = 71000.
  EXPECT_EQ(nw["accounts"][1].dump(),
            Json({{"id", f.usd}, {"name", "美元户"}, {"kind", "cash"}, {"group", "零钱"}, {"currency", "USD"},
                  {"balance_minor", 10000}, {"base_minor", 71000}})
                .dump());
  // The same figures the asset history records.
  EXPECT_EQ(nw, AssetHistoryRepository(*db).currentNetWorth(*db::selectOne<Ledger>(*db, "WHERE id = ?", f.home)).toJson());

  // An unknown ledger is refused here, unlike list_account_groups.
  EXPECT_EQ(refusal("net_worth", {{"ledger_id", 999}}), "账本不存在：id=999");
  EXPECT_EQ(refusal("net_worth", Json::object()), "缺少参数 ledger_id");
  // A numeric string is not accepted in place of an integer.
  EXPECT_EQ(refusal("net_worth", {{"ledger_id", "1"}}), "ledger_id 必须是整数");
}

TEST_F(ReadToolsProcess, NetWorthOfALedgerWithOnlyAHiddenAccountIsZero) {
  SettingsRepository settings(*db);
  // A new EUR ledger holding only one hidden account of 5000.
  const int64_t empty = LedgerRepository(*db, settings).create("空账本", "EUR");
  AccountRepository accounts(*db);
  accounts.setHidden(accounts.add(empty, accountDraft("藏起来的", AccountKind::cash, 5000, "EUR")), true);
  const Json r = server->callTool("net_worth", {{"ledger_id", empty}});
  // Nothing is counted, so every sum is 0, by_kind and by_group are empty objects and the base
  // currency still comes from the ledger.
  EXPECT_EQ(r["structuredContent"].dump(),
            R"({"base_currency":"EUR","assets_minor":0,"liabilities_minor":0,"net_minor":0,"by_kind":{},"by_group":{},"accounts":[],"missing_fx":[]})");
}

TEST_F(ReadToolsProcess, AssetHistoryGivesTheLatestDaysOfTheRangeOldestFirst) {
  // With no range or limit the default of 400 covers all ten recorded days.
  const Json all = rows("list_asset_history", {{"ledger_id", f.home}});
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(keysOf(all[0]), (std::vector<std::string>{"day", "base_currency", "assets_minor", "liabilities_minor",
                                                      "net_minor", "missing_fx"}));
  EXPECT_EQ(all[0]["day"], "2024-03-01");
  EXPECT_EQ(all[9]["day"], "2024-03-10");
  // Here missing_fx is a plain string, not the array net_worth returns.
  EXPECT_EQ(all[0]["missing_fx"], "HKD");
  // Assets grow by 90000 between the first and the tenth day.
  EXPECT_EQ(all[9]["assets_minor"].get<int64_t>() - all[0]["assets_minor"].get<int64_t>(), 90000);
  // Net is assets minus the 200000 of liabilities, as in net_worth.
  EXPECT_EQ(all[9]["net_minor"].get<int64_t>(), all[9]["assets_minor"].get<int64_t>() - 200000);

  // The limit keeps the newest three days, yet they are still returned oldest first.
  const Json last3 = rows("list_asset_history", {{"ledger_id", f.home}, {"limit", 3}});
  ASSERT_EQ(last3.size(), 3u);
  EXPECT_EQ(last3[0]["day"], "2024-03-08");
  EXPECT_EQ(last3[1]["day"], "2024-03-09");
  EXPECT_EQ(last3[2]["day"], "2024-03-10");

  // Both bounds are inclusive: 04 through 06 gives three days.
  const Json range = rows("list_asset_history", {{"ledger_id", f.home}, {"from", "2024-03-04"}, {"to", "2024-03-06"}});
  ASSERT_EQ(range.size(), 3u);
  EXPECT_EQ(range[0]["day"], "2024-03-04");
  EXPECT_EQ(range[2]["day"], "2024-03-06");
  // Only the shape is checked, not the calendar: this simply finds nothing.
  EXPECT_EQ(rows("list_asset_history", {{"ledger_id", f.home}, {"from", "2024-13-40"}}).dump(), "[]");
  // 1000 is the accepted upper bound; with only ten days all ten come back.
  EXPECT_EQ(rows("list_asset_history", {{"ledger_id", f.home}, {"limit", 1000}}).size(), 10u);
  EXPECT_EQ(rows("list_asset_history", {{"ledger_id", f.dollar}}).size(), 1u);
}

TEST_F(ReadToolsProcess, AssetHistoryWithAccountsAddsTheDaysAccountsLast) {
  // The limit of 2 keeps the two newest days.
  const Json days = rows("list_asset_history", {{"ledger_id", f.home}, {"with_accounts", true}, {"limit", 2}});
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(keysOf(days[1]), (std::vector<std::string>{"day", "base_currency", "assets_minor", "liabilities_minor",
                                                        "net_minor", "missing_fx", "accounts"}));
  const Json& accounts = days[1]["accounts"];
  ASSERT_TRUE(accounts.is_array());
  // Nine accounts, the same set net_worth counts.
  ASSERT_EQ(accounts.size(), 9u);
  EXPECT_EQ(keysOf(accounts[0]),
            (std::vector<std::string>{"id", "name", "kind", "group", "currency", "balance_minor", "base_minor"}));
  EXPECT_EQ(accounts[0]["id"], f.savings);
  EXPECT_EQ(accounts[0]["balance_minor"], 5100000);
  // The day before, savings held 5090000: each day keeps its own balances rather than today's.
  EXPECT_EQ(days[0]["accounts"][0]["balance_minor"], 5090000);
}

TEST_F(ReadToolsProcess, AssetHistoryRefusesBadArgumentsWithItsOwnTexts) {
  struct Case {
    Json args;
    const char* text;
  };
  // Each case changes one argument; a limit outside 1–1000 is refused here, while list_trades
  // clamps it.
  const Case cases[] = {
      {{{"ledger_id", f.home}, {"limit", 0}}, "limit 须在 1–1000 之间"},
      {{{"ledger_id", f.home}, {"limit", 1001}}, "limit 须在 1–1000 之间"},
      {{{"ledger_id", f.home}, {"limit", "3"}}, "limit 必须是整数"},
      {{{"ledger_id", f.home}, {"from", "2024/01/01"}}, "from 须为 YYYY-MM-DD"},
      {{{"ledger_id", f.home}, {"from", "2024-1-01"}}, "from 须为 YYYY-MM-DD"},
      {{{"ledger_id", f.home}, {"to", " 2024-01-01"}}, "to 须为 YYYY-MM-DD"},
      {{{"ledger_id", f.home}, {"to", "2024-01-01T00"}}, "to 须为 YYYY-MM-DD"},
      {{{"ledger_id", f.home}, {"from", 20240101}}, "from 必须是字符串"},
      {{{"ledger_id", f.home}, {"with_accounts", "true"}}, "with_accounts 必须是布尔值"},
      // The ledger is checked before anything else.
      {{{"ledger_id", 999}, {"limit", 0}}, "账本不存在：id=999"},
      {Json::object(), "缺少参数 ledger_id"},
  };
  // The arguments label the failing case.
  for (const auto& c : cases) EXPECT_EQ(refusal("list_asset_history", c.args), c.text) << c.args.dump();
}

}  // namespace
}  // namespace vellumar::testing
