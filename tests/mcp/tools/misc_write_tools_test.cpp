// add_trade, add_action, update_action, delete_action and update_fx_rate in process, on a real
// ledger file: definitions, argument order, the trade's effects on its linked accounts, refusals
// that leave every table, backup, audit line and marker untouched, and the exact texts.
#include "mcp/tools/misc_write_tools.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/db/tables/all.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "core/db/settings_repository.h"
#include "mcp/data/agent_write_files.h"
#include "mcp/tools/write_tools_fixture.h"

namespace vellumar::mcp {
namespace {

namespace fs = std::filesystem;

// Fixture for the five tools: on top of the inherited ledger, cash account and context, it adds a
// USD rate and an equity account `stock` whose holding and balance agree, so a trade can move both
// accounts in step.
class MiscWriteTools : public WriteToolsTest {
 protected:
  // Order matters only in that the tools must be in `tools` before any test calls them by name;
  // the rows below are written straight through SQL, so they leave no backup, audit line or marker
  // for `expectUntouched` to trip on.
  MiscWriteTools() {
    for (auto& t : miscWriteTools(ctx)) tools.push_back(std::move(t));
    // 7.1 CNY per USD is the only rate, so a USD trade converts (301 USD → 213710 fen) while JPY
    // and EUR trades are refused for a missing rate.
    db.exec("INSERT INTO fx_rates (currency, cny_per_unit) VALUES ('USD', '7.1')");
    stock = vellumar::testing::insertAccount(db, ledger, {"沪深300ETF", AccountKind::equity, 100000});
    // 100 units at 10 match the balance of 100000 fen (1000.00), so the buy below can be traced:
    // (100 × 10 + 50 × 12) / 150 = 10.66666667, and 150 × 12 gives the new balance of 180000.
    db.run("UPDATE accounts SET quantity = '100', cost_price = '10', latest_price = '10' WHERE id = ?", stock);
  }

  // A buy of 50 at 12 with a fee of 5.00 in the default ledger, linked to cash and the ETF.
  Json buyArgs() const {
    // The channel carries blanks to show it is trimmed to "华泰"; 50 × 12 is 600.00, so a linked buy
    // takes 60000 + 500 fee = 60500 fen from cash.
    return {{"ledger_id", ledger}, {"trade_date", "2026-03-04 10:30"}, {"channel", " 华泰 "}, {"market", "cnFund"},
            {"symbol", "510300"},  {"name", "沪深300ETF"},              {"side", "buy"},         {"quantity", "50"},
            {"price", "12"},       {"fee_minor", 500},                   {"cash_account_id", cash},
            {"position_account_id", stock}};
  }
  // Takes `args` by value and returns the edited copy; a change whose value is the text "(drop)"
  // removes that key, and any other value replaces or adds it, so one case can both drop and alter
  // arguments.
  static Json with(Json args, const Json& changes) {
    for (auto& [k, v] : changes.items()) {
      if (v.is_string() && v.get<std::string>() == "(drop)") args.erase(k);
      else args[k] = v;
    }
    return args;
  }
  // Nothing was written anywhere: no trade, the two accounts as set up, no agent files.
  void expectUntouched() {
    EXPECT_EQ(count("trades"), 0);
    EXPECT_EQ(balance(cash), 10000);
    EXPECT_EQ(balance(stock), 100000);
    const auto etf = db::selectOne<Account>(db, "WHERE id = ?", stock);
    EXPECT_EQ(etf->quantity, "100");
    EXPECT_EQ(etf->costPrice, "10");
    EXPECT_EQ(count("balance_history"), 0);
    EXPECT_FALSE(fs::exists(dir / kBackupDirName));
    EXPECT_FALSE(fs::exists(dir / kAuditLogName));
    EXPECT_FALSE(fs::exists(dir / kMarkerName));
  }
  // Each call makes a new advice session in the default ledger and returns its id, giving action
  // items a parent to belong to.
  int64_t newSession() { return AdviceRepository(db).createSession(ledger, "m", "p"); }

  // Set by the constructor; 0 until then.
  int64_t stock = 0;
};

// Compares whole compact dumps, so the tool order, key order, spacing and every description text
// are fixed; each definition ends with the shared `dry_run` property and the destructive
// annotation.
TEST_F(MiscWriteTools, AreListedInTheirOrderWithTheirDefinitions) {
  const auto group = miscWriteTools(ctx);
  ASSERT_EQ(group.size(), 5u);
  const std::string dryRun =
      R"("dry_run":{"type":"boolean","description":"为 true 时只预演：返回将发生的行级变化，不写入、不备份、不记审计"})";
  // Its last brace closes the tool object, so the fragment must come last in each expected string.
  const std::string destructive = R"(,"annotations":{"destructiveHint":true}})";
  EXPECT_EQ(group[0].tool.toJson().dump(),
            R"({"name":"add_trade","description":"记一笔交易日志，可选联动现金账户与持仓账户（同一事务），返回 trade id。)"
            R"(market：crypto / cnStock / cnFund / hk / us / other；side：buy / sell。quantity、price、fee_minor )"
            R"(都按交易币种计，amount_minor 自动按汇率折成人民币分。cash_account_id：买入扣 成交额+手续费、卖出加 )"
            R"(成交额−手续费（账户币种须等于交易币种）。position_account_id：按加权平均更新成本（不含手续费）、数量与)"
            R"(最新价；卖出写 realized_pnl_minor（人民币分），卖超整单回滚。注意：软件里手动记的交易不联动账户，)"
            R"(同一笔只在一处记。","inputSchema":{"type":"object","properties":{"ledger_id":{"type":"integer"},)"
            R"("trade_date":{"type":"string","description":"YYYY-MM-DD 或 YYYY-MM-DD HH:MM"},)"
            R"("channel":{"type":"string","description":"渠道，如「币安」「华泰」"},"market":{"type":"string"},)"
            R"("symbol":{"type":"string"},"name":{"type":"string"},"side":{"type":"string"},)"
            R"("quantity":{"type":"string"},"price":{"type":"string"},)"
            R"("currency":{"type":"string","description":"默认 CNY"},)"
            R"("fee_minor":{"type":"integer","description":"手续费，交易币种的分，默认 0"},)"
            R"("reason":{"type":"string"},"stop_loss":{"type":"string"},"take_profit":{"type":"string"},)"
            R"("planned_hold_days":{"type":"integer"},"emotion":{"type":"string"},"followed_plan":{"type":"boolean"},)"
            R"("watch":{"type":"boolean","description":"加入监控清单，默认 true"},)"
            R"("cash_account_id":{"type":"integer"},"position_account_id":{"type":"integer"},)" +
                dryRun +
                R"(},"required":["ledger_id","trade_date","channel","market","symbol","name","side","quantity","price"]})" +
                destructive);
  EXPECT_EQ(group[1].tool.toJson().dump(),
            R"({"name":"add_action","description":"给某次 AI 建议会话新增一条行动项，返回 id；content 去首尾空格后不能为空。)"
            R"(投资心态或决策请用 add_memo。","inputSchema":{"type":"object","properties":{"session_id":{"type":"integer"},)"
            R"("content":{"type":"string"},"due_date":{"type":"string","description":"YYYY-MM-DD"},)" +
                dryRun + R"(},"required":["session_id","content"]})" + destructive);
  EXPECT_EQ(group[2].tool.toJson().dump(),
            R"({"name":"update_action","description":"部分更新行动项：content / done / due_date 只改传入的；)"
            R"(clear_fields 只允许 due_date。","inputSchema":{"type":"object","properties":{"action_id":{"type":"integer"},)"
            R"("content":{"type":"string"},"done":{"type":"boolean"},"due_date":{"type":"string","description":"YYYY-MM-DD"},)"
            R"("clear_fields":{"type":"array","items":{"type":"string"}},)" +
                dryRun + R"(},"required":["action_id"]})" + destructive);
  EXPECT_EQ(group[3].tool.toJson().dump(),
            R"({"name":"delete_action","description":"删除行动项；必须传 confirm: true。","inputSchema":{"type":"object",)"
            R"("properties":{"action_id":{"type":"integer"},"confirm":{"type":"boolean"},)" +
                dryRun + R"(},"required":["action_id","confirm"]})" + destructive);
  EXPECT_EQ(group[4].tool.toJson().dump(),
            R"({"name":"update_fx_rate","description":"手动设置汇率：1 单位 currency 值多少元人民币（十进制字符串，> 0）；)"
            R"(币种不能是 CNY。与在软件里手动改汇率效果一样，之后快照标「手动维护」。","inputSchema":{"type":"object",)"
            R"("properties":{"currency":{"type":"string"},"cny_per_unit":{"type":"string"},)" +
                dryRun + R"(},"required":["currency","cny_per_unit"]})" + destructive);
}

// Each case holds two faults where it can: the expected text names the one checked first, so
// together the cases pin the order of the checks. The final `expectUntouched` shows no case wrote
// anything.
TEST_F(MiscWriteTools, AddTradeRefusesBadArgumentsInTheirOrderAndWritesNothing) {
  // The ownership messages end in this id, written as decimal text.
  const std::string usdCashId = std::to_string(usdCash);
  struct Case {
    Json changes;
    std::string text;
  };
  // Market and side are case-sensitive ("CnFund", "Buy" are refused); a JSON bool or "1,000" is
  // refused as a quantity, and "1e30" passes the format check but overflows the amount.
  const std::vector<Case> cases = {
      {{{"ledger_id", "(drop)"}, {"market", "stocks"}}, "缺少参数 ledger_id"},
      {{{"ledger_id", 999}, {"market", "stocks"}}, "账本不存在：id=999"},
      {{{"market", "CnFund"}, {"side", "hold"}}, "market 必须是：crypto / cnStock / cnFund / hk / us / other"},
      {{{"market", "(drop)"}}, "缺少参数 market"},
      {{{"side", "Buy"}, {"quantity", "0"}}, "side 必须是 buy / sell"},
      {{{"quantity", "0"}, {"price", "-1"}}, "数量必须大于 0"},
      {{{"quantity", "-2"}}, "数量必须大于 0"},
      {{{"quantity", true}}, "quantity 不接受布尔值"},
      {{{"quantity", "1,000"}}, "quantity 必须是十进制数（字符串或数字）"},
      // What no stored trade may hold (a fee below 0) is said before what only a new one may not.
      {{{"price", "-0.01"}, {"fee_minor", -1}}, "手续费不能为负数"},
      {{{"price", "-0.01"}}, "单价必须大于 0"},
      {{{"price", "0"}}, "单价必须大于 0"},
      {{{"fee_minor", -1}, {"planned_hold_days", 0}}, "手续费不能为负数"},
      {{{"fee_minor", 1.5}}, "fee_minor 必须是整数"},
      {{{"planned_hold_days", 0}, {"trade_date", "x"}}, "计划持有天数必须是正整数"},
      {{{"trade_date", "2026-02-30"}, {"channel", " "}}, "trade_date 不是有效日期"},
      {{{"trade_date", "(drop)"}}, "缺少参数 trade_date"},
      {{{"channel", "\u3000 "}, {"symbol", ""}}, "请填写渠道"},
      {{{"symbol", " "}, {"name", ""}}, "请填写代码"},
      {{{"name", "\ufeff"}}, "请填写名称"},
      {{{"stop_loss", "abc"}, {"currency", " "}}, "stop_loss 必须是十进制数（字符串或数字）"},
      {{{"stop_loss", "-5"}, {"currency", " "}}, "止损价必须是大于 0 的数字"},
      {{{"take_profit", "0"}, {"currency", " "}}, "止盈价必须是大于 0 的数字"},
      {{{"take_profit", false}}, "take_profit 不接受布尔值"},
      {{{"currency", " "}}, "币种不能为空"},
      {{{"currency", "jpy"}, {"cash_account_id", stock}}, "缺少汇率：JPY，请先在软件里设置汇率"},
      {{{"cash_account_id", stock}}, "现金账户和持仓账户不能是同一个"},
      {{{"position_account_id", "x"}}, "position_account_id 必须是整数"},
      {{{"dry_run", 1}}, "dry_run 必须是布尔值"},
      // Read inside the body: still refused before anything is written.
      {{{"watch", "yes"}}, "watch 必须是布尔值"},
      {{{"followed_plan", 1}}, "followed_plan 必须是布尔值"},
      {{{"reason", 3}}, "reason 必须是字符串"},
      {{{"emotion", false}}, "emotion 必须是字符串"},
      // The link: accounts of this ledger, cash checked before the position.
      {{{"cash_account_id", 999}, {"position_account_id", 998}}, "现金账户不存在：id=999"},
      {{{"position_account_id", 998}}, "持仓账户不存在：id=998"},
      {{{"cash_account_id", usdCash}}, "现金账户不属于该账本：id=" + usdCashId},
      {{{"cash_account_id", "(drop)"}, {"position_account_id", usdCash}}, "持仓账户不属于该账本：id=" + usdCashId},
      {{{"currency", "usd"}}, "现金账户币种与交易币种不一致"},
      {{{"currency", "usd"}, {"cash_account_id", "(drop)"}}, "持仓账户币种与交易币种不一致"},
      {{{"side", "sell"}, {"quantity", "100.0001"}}, "卖出数量超过持仓"},
      {{{"quantity", "1e30"}}, "金额超出范围"},
  };
  // The dumped changes label a failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(refusal("add_trade", with(buyArgs(), c.changes)), c.text) << c.changes.dump();
  expectUntouched();
}

TEST_F(MiscWriteTools, ABuyMovesCashAndPositionTogetherWithTheTrade) {
  // A number stop loss 9.50 is stored through its text as "9.5"; a blank emotion is stored as
  // absent, and the reason is trimmed.
  const Json id = value("add_trade", with(buyArgs(), {{"reason", " 定投 "}, {"stop_loss", 9.50}, {"emotion", " "},
                                                      {"planned_hold_days", 30}, {"followed_plan", true}}));
  ASSERT_TRUE(id.is_number_integer());
  const auto trade = db::selectOne<TradeRecord>(db, "WHERE id = ?", id.get<int64_t>());
  ASSERT_TRUE(trade);
  EXPECT_EQ(trade->ledgerId, ledger);
  // "2026-03-04 10:30" is read as a local time.
  EXPECT_EQ(trade->tradeDate, DateTime::local(2026, 3, 4, 10, 30));
  EXPECT_EQ(trade->channel, "华泰");
  EXPECT_EQ(trade->market, TradeMarket::cnFund);
  EXPECT_EQ(trade->side, TradeSide::buy);
  EXPECT_EQ(trade->quantity, "50");
  EXPECT_EQ(trade->price, "12");
  EXPECT_EQ(trade->currency, "CNY");
  EXPECT_EQ(trade->feeMinor, 500);
  // 50 × 12 = 600.00 yuan in fen; the fee is not part of the amount.
  EXPECT_EQ(trade->amountMinor, 60000);
  EXPECT_EQ(trade->reason, "定投");
  EXPECT_EQ(trade->stopLoss, "9.5");
  EXPECT_EQ(trade->takeProfit, std::nullopt);
  EXPECT_EQ(trade->emotion, std::nullopt);
  EXPECT_EQ(trade->plannedHoldDays, 30);
  EXPECT_EQ(trade->followedPlan, true);
  // Not passed, so the default of true applies.
  EXPECT_TRUE(trade->watch);
  EXPECT_EQ(trade->realizedPnlMinor, std::nullopt);
  EXPECT_EQ(trade->adviceActionId, std::nullopt);

  // 10000 − 60500 = −50500: the cash account may go below zero, and its history row for today
  // shows the same figure.
  EXPECT_EQ(balance(cash), 10000 - 60500);
  EXPECT_EQ(historyNow(cash), 10000 - 60500);
  const auto etf = db::selectOne<Account>(db, "WHERE id = ?", stock);
  EXPECT_EQ(etf->quantity, "150");
  // Weighted average without the fee, rounded to eight decimals: 1600 / 150 = 10.666… →
  // "10.66666667".
  EXPECT_EQ(etf->costPrice, "10.66666667");
  EXPECT_EQ(etf->latestPrice, "12");
  EXPECT_EQ(etf->name, "沪深300ETF");
  EXPECT_EQ(etf->kind, AccountKind::equity);
  EXPECT_EQ(balance(stock), 180000);
  EXPECT_EQ(historyNow(stock), 180000);
  // The marker holds the operation and the id it returned.
  const auto marker = readMarker(ctx.dataDir);
  ASSERT_TRUE(marker);
  EXPECT_EQ((*marker)["op"], "add_trade");
  EXPECT_EQ((*marker)["id"], id);

  // Then a sale in part: cash in, the cost unchanged, the profit after the fee.
  const Json sold = value("add_trade", with(buyArgs(), {{"side", "sell"}, {"quantity", "30"}, {"price", "13"},
                                                        {"fee_minor", 300}, {"watch", false}}));
  const auto sale = db::selectOne<TradeRecord>(db, "WHERE id = ?", sold.get<int64_t>());
  EXPECT_EQ(sale->realizedPnlMinor, 6700);  // (13 − 10.66666667) × 30 − 3 = 66.9999999 → 67.00
  EXPECT_FALSE(sale->watch);
  EXPECT_EQ(balance(cash), 10000 - 60500 + 39000 - 300);
  const auto after = db::selectOne<Account>(db, "WHERE id = ?", stock);
  EXPECT_EQ(after->quantity, "120");
  EXPECT_EQ(after->costPrice, "10.66666667");
  EXPECT_EQ(after->latestPrice, "13");
  EXPECT_EQ(balance(stock), 156000);
}

// 101 exceeds the 100 held; the refusal comes before any backup, and a dry run, which never
// writes, gives the same text.
TEST_F(MiscWriteTools, ASaleLargerThanTheHoldingLeavesEverythingAndMakesNoBackup) {
  EXPECT_EQ(refusal("add_trade", with(buyArgs(), {{"side", "sell"}, {"quantity", "101"}})), "卖出数量超过持仓");
  expectUntouched();
  // A dry run is refused the same way.
  EXPECT_EQ(refusal("add_trade", with(buyArgs(), {{"side", "sell"}, {"quantity", "101"}, {"dry_run", true}})),
            "卖出数量超过持仓");
  expectUntouched();
}

TEST_F(MiscWriteTools, ABuyThatLeavesNoPositiveHoldingIsRefusedWithNothingWritten) {
  // −50 + 50 = 0 and, below, −60 + 50 = −10: neither is positive, so both buys are refused. The
  // quantity is restored to 100 so that `expectUntouched` holds.
  db.run("UPDATE accounts SET quantity = '-50' WHERE id = ?", stock);
  EXPECT_EQ(refusal("add_trade", buyArgs()), "持仓数量异常：买入后数量不为正，请先修正持仓账户的数量");
  db.run("UPDATE accounts SET quantity = '-60' WHERE id = ?", stock);
  EXPECT_EQ(refusal("add_trade", buyArgs()), "持仓数量异常：买入后数量不为正，请先修正持仓账户的数量");
  db.run("UPDATE accounts SET quantity = '100' WHERE id = ?", stock);
  expectUntouched();
}

TEST_F(MiscWriteTools, CurrenciesAndUnlinkedTrades) {
  // A lower-case account currency with blanks around it matches a USD trade.
  const int64_t broker = vellumar::testing::insertAccount(db, ledger, {"IB", AccountKind::cash, 100000, " usd "});
  const Json id = value("add_trade", with(buyArgs(), {{"currency", "usd"}, {"cash_account_id", broker},
                                                      {"position_account_id", "(drop)"}, {"quantity", "2"},
                                                      {"price", "150.5"}, {"fee_minor", 100}}));
  const auto trade = db::selectOne<TradeRecord>(db, "WHERE id = ?", id.get<int64_t>());
  EXPECT_EQ(trade->currency, "USD");
  EXPECT_EQ(trade->amountMinor, 213710);  // 301 × 7.1
  // The cash account moves in its own currency's cents: 2 × 150.5 = 301.00 USD = 30100, plus the
  // 100 fee.
  EXPECT_EQ(balance(broker), 100000 - 30100 - 100);
  EXPECT_EQ(refusal("add_trade", with(buyArgs(), {{"currency", "eur"}})), "缺少汇率：EUR，请先在软件里设置汇率");

  // Without accounts: the amount in yuan, no profit, no balance moves.
  const Json bare = value("add_trade", with(buyArgs(), {{"side", "sell"}, {"quantity", "1000"}, {"price", "0.001"},
                                                        {"cash_account_id", "(drop)"}, {"position_account_id", "(drop)"}}));
  const auto unlinked = db::selectOne<TradeRecord>(db, "WHERE id = ?", bare.get<int64_t>());
  EXPECT_EQ(unlinked->amountMinor, 100);  // 1000 × 0.001 yuan
  EXPECT_EQ(unlinked->realizedPnlMinor, std::nullopt);
  EXPECT_EQ(balance(cash), 10000);
  EXPECT_EQ(balance(stock), 100000);
}

// The dry run reports each row change in order: the two account updates, the trade, then a history
// row for each account. Each field is given as a [before, after] pair, and the closing check shows
// nothing was written.
TEST_F(MiscWriteTools, ADryRunListsTheTradeAndEveryAccountItWouldMove) {
  const ToolResult r = call("add_trade", with(buyArgs(), {{"dry_run", true}}));
  ASSERT_FALSE(r.contains("isError")) << textOf(r);
  const Json& out = r.at("structuredContent");
  EXPECT_EQ(out["dry_run"], true);
  EXPECT_EQ(out["result"], 1);
  std::vector<std::string> seen;
  for (const auto& c : out["changes"]) seen.push_back(c["table"].get<std::string>() + " " + c["op"].get<std::string>());
  EXPECT_EQ(seen, (std::vector<std::string>{"accounts update", "accounts update", "trades insert",
                                            "balance_history insert", "balance_history insert"}));
  // Entry 1 is the ETF: its quantity goes 100 → 150 and its balance 100000 → 180000.
  EXPECT_EQ(out["changes"][1]["fields"]["quantity"].dump(), R"(["100","150"])");
  EXPECT_EQ(out["changes"][1]["fields"]["balance_minor"].dump(), "[100000,180000]");
  expectUntouched();
}

TEST_F(MiscWriteTools, ActionItemTools) {
  const int64_t session = newSession();
  // Missing `session_id` is reported first; next, blank content (an ideographic space counts as
  // blank) comes before the bad date, and the date is checked before the session's existence.
  EXPECT_EQ(refusal("add_action", {{"content", "x"}}), "缺少参数 session_id");
  EXPECT_EQ(refusal("add_action", {{"session_id", session}, {"content", " \u3000 "}, {"due_date", "x"}}), "行动项内容不能为空");
  EXPECT_EQ(refusal("add_action", {{"session_id", 999}, {"content", "x"}, {"due_date", "2026-13-01"}}),
            "due_date 不是有效日期");
  EXPECT_EQ(refusal("add_action", {{"session_id", 999}, {"content", "x"}}), "会话不存在：id=999");
  EXPECT_EQ(count("advice_actions"), 0);

  // Content is trimmed; a date-only due date becomes local midnight.
  const Json a = value("add_action", {{"session_id", session}, {"content", " 减仓 "}, {"due_date", "2026-04-01"}});
  const Json b = value("add_action", {{"session_id", session}, {"content", "定投"}});
  auto item = [&](const Json& id) { return *db::selectOne<AdviceAction>(db, "WHERE id = ?", id.get<int64_t>()); };
  EXPECT_EQ(item(a).content, "减仓");
  EXPECT_EQ(item(a).dueDate, DateTime::local(2026, 4, 1));
  EXPECT_EQ(item(b).dueDate, std::nullopt);
  EXPECT_FALSE(item(b).done);

  EXPECT_EQ(refusal("update_action", {{"content", "x"}}), "缺少参数 action_id");
  // `clear_fields` is checked before the action exists (id 999), and a field both passed and
  // cleared is refused.
  EXPECT_EQ(refusal("update_action", {{"action_id", 999}, {"clear_fields", {"content"}}}),
            "clear_fields 只允许 [due_date]，收到：[content]");
  EXPECT_EQ(refusal("update_action", {{"action_id", a}, {"due_date", "2026-05-01"}, {"clear_fields", {"due_date"}}}),
            "字段既传入又在 clear_fields 里：[due_date]");
  EXPECT_EQ(refusal("update_action", {{"action_id", 999}, {"content", " "}}), "行动项不存在：id=999");
  // Existence is checked before content, and content before the type of `done`.
  EXPECT_EQ(refusal("update_action", {{"action_id", a}, {"content", " "}, {"done", "yes"}}), "行动项内容不能为空");
  EXPECT_EQ(refusal("update_action", {{"action_id", a}, {"done", "yes"}}), "done 必须是布尔值");
  EXPECT_EQ(refusal("update_action", {{"action_id", a}, {"due_date", "5/1"}}),
            "due_date 格式须为 YYYY-MM-DD 或 YYYY-MM-DD HH:MM");
  // Only the two `add_action` calls left audit lines; none of the refusals did.
  EXPECT_EQ(readAudit(ctx.dataDir, 10).size(), 2u);  // the two additions only

  // Only the id: nothing changes, yet it runs as a write.
  EXPECT_EQ(value("update_action", {{"action_id", b}}), "ok");
  EXPECT_EQ(listBackups(ctx.dataDir).size(), 3u);
  EXPECT_EQ(readAudit(ctx.dataDir, 1)[0]["op"], "update_action");
  EXPECT_EQ(readAudit(ctx.dataDir, 1)[0]["id"], b);
  EXPECT_EQ((*readMarker(ctx.dataDir))["op"], "update_action");

  // A null `due_date` counts as not passed, so the date stays; removing it takes `clear_fields`,
  // as shown next.
  EXPECT_EQ(value("update_action", {{"action_id", a}, {"content", " 减仓一半 "}, {"done", true}, {"due_date", nullptr}}),
            "ok");
  EXPECT_EQ(item(a).content, "减仓一半");
  EXPECT_TRUE(item(a).done);
  EXPECT_EQ(item(a).dueDate, DateTime::local(2026, 4, 1));
  EXPECT_EQ(value("update_action", {{"action_id", a}, {"done", false}, {"clear_fields", {"due_date"}}}), "ok");
  EXPECT_FALSE(item(a).done);
  EXPECT_EQ(item(a).dueDate, std::nullopt);
  EXPECT_EQ(value("update_action", {{"action_id", b}, {"due_date", "2026-06-30 18:00"}}), "ok");
  EXPECT_EQ(item(b).dueDate, DateTime::local(2026, 6, 30, 18, 0));

  // A trade that points at an item loses the link when the item goes.
  const Json trade = value("add_trade", with(buyArgs(), {{"cash_account_id", "(drop)"}, {"position_account_id", "(drop)"}}));
  // Links the trade to item `a` through SQL, since `add_trade` takes no such argument.
  db.run("UPDATE trades SET advice_action_id = ? WHERE id = ?", a.get<int64_t>(), trade.get<int64_t>());
  // Without `confirm: true` the call is refused before the id is looked up; false and a missing
  // flag give the same text, and the string "true" is refused for its type.
  EXPECT_EQ(refusal("delete_action", {{"action_id", 999}}), "删除类操作必须传 confirm: true");
  EXPECT_EQ(refusal("delete_action", {{"action_id", a}, {"confirm", false}}), "删除类操作必须传 confirm: true");
  EXPECT_EQ(refusal("delete_action", {{"action_id", a}, {"confirm", "true"}}), "confirm 必须是布尔值");
  EXPECT_EQ(refusal("delete_action", {{"confirm", true}}), "缺少参数 action_id");
  EXPECT_EQ(refusal("delete_action", {{"action_id", 999}, {"confirm", true}}), "行动项不存在：id=999");
  EXPECT_EQ(value("delete_action", {{"action_id", a}, {"confirm", true}}), "ok");
  // Only `b` remains, and the trade that pointed at `a` now has no link.
  EXPECT_EQ(count("advice_actions"), 1);
  EXPECT_EQ(db::selectOne<TradeRecord>(db, "WHERE id = ?", trade.get<int64_t>())->adviceActionId, std::nullopt);
  EXPECT_EQ(readAudit(ctx.dataDir, 1)[0]["op"], "delete_action");
}

TEST_F(MiscWriteTools, UpdateFxRateNormalisesAndKeepsTheRateByHand) {
  // A rate source is set first so the test can show that refusals keep it and a successful update
  // removes it.
  SettingsRepository(db).set("fx_source", "frankfurter");
  EXPECT_EQ(refusal("update_fx_rate", {{"cny_per_unit", "7"}}), "缺少参数 currency");
  EXPECT_EQ(refusal("update_fx_rate", {{"currency", " \u3000"}, {"cny_per_unit", "x"}}), "币种不能为空");
  EXPECT_EQ(refusal("update_fx_rate", {{"currency", "cny"}, {"cny_per_unit", "x"}}), "CNY 是本位币，不能设置汇率");
  EXPECT_EQ(refusal("update_fx_rate", {{"currency", "eur"}}), "缺少参数 cny_per_unit");
  EXPECT_EQ(refusal("update_fx_rate", {{"currency", "eur"}, {"cny_per_unit", "-1"}}), "汇率必须大于 0");
  EXPECT_EQ(refusal("update_fx_rate", {{"currency", "eur"}, {"cny_per_unit", 0}}), "汇率必须大于 0");
  EXPECT_EQ(refusal("update_fx_rate", {{"currency", "eur"}, {"cny_per_unit", true}}), "cny_per_unit 不接受布尔值");
  // Still only the USD row from the constructor.
  EXPECT_EQ(count("fx_rates"), 1);
  EXPECT_EQ(SettingsRepository(db).get("fx_source"), "frankfurter");

  // The code is trimmed and upper-cased to "EUR", and "7.85000" is stored as "7.85"; the reply is
  // the bare code with no structured content.
  const ToolResult r = call("update_fx_rate", {{"currency", " eur "}, {"cny_per_unit", "7.85000"}});
  ASSERT_FALSE(r.contains("isError")) << textOf(r);
  EXPECT_EQ(textOf(r), "EUR");
  EXPECT_FALSE(r.contains("structuredContent"));
  const auto row = db::selectOne<FxRate>(db, "WHERE currency = 'EUR'");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->cnyPerUnit, "7.85");
  // The time stamp is the clock's current value.
  EXPECT_EQ(row->updatedAt, clock::now());
  // Removing the source setting is what keeps the rate as set by hand.
  EXPECT_EQ(SettingsRepository(db).get("fx_source"), std::nullopt);
  EXPECT_EQ(readAudit(ctx.dataDir, 1)[0]["id"], "EUR");
  EXPECT_EQ((*readMarker(ctx.dataDir))["id"], "EUR");
  // A number is read through its text; any code is accepted.
  EXPECT_EQ(textOf(call("update_fx_rate", {{"currency", "xau"}, {"cny_per_unit", 612.5}})), "XAU");
  EXPECT_EQ(db::selectOne<FxRate>(db, "WHERE currency = 'XAU'")->cnyPerUnit, "612.5");
}

}  // namespace
}  // namespace vellumar::mcp
