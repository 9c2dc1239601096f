#include "mcp/tools/misc_write_tools.h"

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/db/table.h"
#include "core/money/fx_rate_rule.h"
#include "core/utils/text.h"
#include "features/account/data/account_repository.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/ai_advisor/domain/archive_texts.h"
#include "features/settings/data/fx_repository.h"
#include "features/trade/data/trade_repository.h"
#include "features/trade/domain/trade_rules.h"
#include "mcp/data/raw_rows.h"
#include "mcp/data/write_guard.h"
#include "mcp/domain/trade_link.h"
#include "mcp/tools/account_write_tools.h"
#include "mcp/tools/tx_write_tools.h"
#include "mcp/tools/write_args.h"

namespace vellumar::mcp {

namespace {

ToolProp plain(const char* name, const char* type) { return {name, type, std::nullopt, std::nullopt}; }
ToolProp described(const char* name, const char* type, const char* description) {
  return {name, type, description, std::nullopt};
}

// ---- trade linking ----------------------------------------------------------------------------------

// CNY per unit of the currency: 1 for CNY, else its fx_rates row. The row was there when the
// arguments were checked; one that another process has since removed, or whose text no longer
// reads as a rate of the rate rule (one an earlier build kept: 0, 20000), is refused like a
// missing rate rather than priced at nothing.
Decimal cnyPerUnit(db::Database& db, const std::string& currency) {
  if (currency == "CNY") return Decimal::fromInt(1);
  const auto row = db::selectOne<FxRate>(db, "WHERE \"currency\" = ?", currency);
  const auto rate = row ? Decimal::parseTrimmed(row->cnyPerUnit) : std::nullopt;
  if (!rate || fxRateProblem(*rate)) throw McpArgError("缺少汇率：" + currency + "，请先在软件里设置汇率");
  return *rate;
}

std::string upperTrimmed(const std::string& code) {
  std::string out = text::trim(code, true);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

struct LinkedTrade {
  std::optional<Account> cash;
  std::optional<Account> position;
  TradeLink link;
};

// Loads the linked accounts (the trade repository refuses any that is not the trade's ledger's),
// looks up the rate and works the link out; all inside the body's transaction, so the quantity
// and cost used are the ones the write replaces.
LinkedTrade linkTrade(AppDatabase& db, int64_t ledgerId, const TradeLinkInput& trade,
                      std::optional<int64_t> cashId, std::optional<int64_t> positionId) {
  LinkedTrade out;
  auto accounts = TradeRepository(db).linkedAccounts(ledgerId, cashId, positionId);
  out.cash = std::move(accounts.cash);
  out.position = std::move(accounts.position);
  TradeLinkInput input = trade;
  input.rate = cnyPerUnit(db, trade.currency);
  std::optional<TradeLinkAccount> cashView;
  if (out.cash) cashView = TradeLinkAccount{upperTrimmed(out.cash->currency), std::nullopt, std::nullopt};
  std::optional<TradeLinkAccount> positionView;
  if (out.position)
    positionView = TradeLinkAccount{upperTrimmed(out.position->currency), out.position->quantity, out.position->costPrice};
  out.link = computeTradeLink(input, cashView, positionView);
  return out;
}

// Every editable field as loaded, with the new quantity, cost and latest price; the update leaves
// the balance alone, which is then set to the position's value at the trade price.
void applyPositionLink(AppDatabase& db, const Account& position, const TradeLink& link, const Decimal& price) {
  AccountDraft draft = AccountDraft::fromAccount(position);
  draft.quantity = link.positionQuantity;
  draft.costPrice = link.positionCostPrice;
  draft.latestPrice = decText(price);
  AccountRepository repo(db);
  repo.update(position.id, draft);
  repo.setBalance(position.id, *link.positionBalanceMinor);
}

// ---- add_trade --------------------------------------------------------------------------------------

TradeMarket marketOf(const std::string& value) {
  if (const auto market = enums::tryFromName<TradeMarket>(value)) return *market;
  std::vector<std::string> names;
  for (const auto& e : enums::entries<TradeMarket>()) names.emplace_back(e.name);
  throw McpArgError("market 必须是：" + text::join(names, " / "));
}

// The checked arguments of add_trade, in the order they are read.
struct TradeArgs {
  int64_t ledgerId = 0;
  TradeMarket market = TradeMarket::other;
  TradeLinkInput trade;
  std::optional<int64_t> plannedHoldDays;
  DateTime tradeDate;
  std::string channel, symbol, name;
  std::optional<Decimal> stopLoss, takeProfit;
  std::optional<int64_t> cashAccountId, positionAccountId;
};

// The row add_trade stores for the arguments, with the amount and realised result of the link;
// the texts read inside the body are filled in there.
TradeValues valuesOf(const TradeArgs& t, int64_t amountMinor, std::optional<int64_t> realizedPnlMinor) {
  TradeValues values;
  values.ledgerId = t.ledgerId;
  values.tradeDate = t.tradeDate;
  values.channel = t.channel;
  values.market = t.market;
  values.symbol = t.symbol;
  values.name = t.name;
  values.side = t.trade.side;
  values.quantity = *decText(t.trade.quantity);
  values.price = *decText(t.trade.price);
  values.currency = t.trade.currency;
  values.feeMinor = t.trade.feeMinor;
  values.amountMinor = amountMinor;
  values.stopLoss = decText(t.stopLoss);
  values.takeProfit = decText(t.takeProfit);
  values.plannedHoldDays = t.plannedHoldDays;
  values.realizedPnlMinor = realizedPnlMinor;
  return values;
}

TradeArgs parseTradeArgs(AppDatabase& db, const Args& args) {
  TradeArgs t;
  t.ledgerId = args.reqInt("ledger_id");
  requireLedger(db, t.ledgerId);
  t.market = marketOf(args.reqStr("market"));
  const std::string side = args.reqStr("side");
  if (side != "buy" && side != "sell") throw McpArgError("side 必须是 buy / sell");
  t.trade.side = side == "buy" ? TradeSide::buy : TradeSide::sell;
  t.trade.quantity = args.reqDecimal("quantity");
  t.trade.price = args.reqDecimal("price");
  t.trade.feeMinor = args.optInt("fee_minor").value_or(0);
  t.plannedHoldDays = args.optInt("planned_hold_days");
  // The rules the trade repository keeps for every writer, in its words, in the order the
  // arguments are read:
  // the numbers before the date, the texts after it (placeholders until then). The amount and
  // the realised result come from the link in the body, where the repository checks them.
  auto checkRules = [&t](bool textsRead) {
    TradeValues read = valuesOf(t, 0, std::nullopt);
    read.currency = "CNY";  // read last, through its own check
    if (!textsRead) read.channel = read.symbol = read.name = "-";
    if (const auto broken = tradeValuesError(read)) throw McpArgError(broken->message);
  };
  checkRules(false);
  t.tradeDate = args.reqDate("trade_date");
  t.channel = text::trim(args.reqStr("channel"), true);
  t.symbol = text::trim(args.reqStr("symbol"), true);
  t.name = text::trim(args.reqStr("name"), true);
  t.stopLoss = args.optDecimal("stop_loss");
  t.takeProfit = args.optDecimal("take_profit");
  checkRules(true);
  t.trade.currency = checkCurrency(db, args.optStr("currency"));
  t.cashAccountId = args.optInt("cash_account_id");
  t.positionAccountId = args.optInt("position_account_id");
  if (t.cashAccountId && t.positionAccountId && *t.cashAccountId == *t.positionAccountId)
    throw McpArgError("现金账户和持仓账户不能是同一个");
  return t;
}

ToolEntry addTrade(McpContext& ctx, const WriteGuard& guard) {
  return writeTool(
      guard,
      ToolDef{"add_trade",
              "记一笔交易日志，可选联动现金账户与持仓账户（同一事务），返回 trade id。market：crypto / cnStock / cnFund / hk / "
              "us / other；side：buy / sell。quantity、price、fee_minor 都按交易币种计，amount_minor 自动按汇率折成人民币分。"
              "cash_account_id：买入扣 成交额+手续费、卖出加 成交额−手续费（账户币种须等于交易币种）。position_account_id："
              "按加权平均更新成本（不含手续费）、数量与最新价；卖出写 realized_pnl_minor（人民币分），卖超整单回滚。注意：软件里"
              "手动记的交易不联动账户，同一笔只在一处记。",
              propsOf({plain("ledger_id", "integer"),
                       described("trade_date", "string", "YYYY-MM-DD 或 YYYY-MM-DD HH:MM"),
                       described("channel", "string", "渠道，如「币安」「华泰」"),
                       plain("market", "string"),
                       plain("symbol", "string"),
                       plain("name", "string"),
                       plain("side", "string"),
                       plain("quantity", "decimal"),
                       plain("price", "decimal"),
                       described("currency", "string", "默认 CNY"),
                       described("fee_minor", "integer", "手续费，交易币种的分，默认 0"),
                       plain("reason", "string"),
                       plain("stop_loss", "decimal"),
                       plain("take_profit", "decimal"),
                       plain("planned_hold_days", "integer"),
                       plain("emotion", "string"),
                       plain("followed_plan", "boolean"),
                       described("watch", "boolean", "加入监控清单，默认 true"),
                       plain("cash_account_id", "integer"),
                       plain("position_account_id", "integer")}),
              {"ledger_id", "trade_date", "channel", "market", "symbol", "name", "side", "quantity", "price"},
              {}},
      [&ctx](const Args& args) -> WriteBody {
        const TradeArgs t = parseTradeArgs(ctx.db.get(), args);
        return [t, args](AppDatabase& on) -> WriteOutcome {
          // The link first: a refused link leaves neither the trade nor any balance behind.
          const LinkedTrade linked = linkTrade(on, t.ledgerId, t.trade, t.cashAccountId, t.positionAccountId);
          TradeValues values = valuesOf(t, linked.link.amountMinor, linked.link.realizedPnlMinor);
          values.reason = args.optStr("reason");
          values.watch = args.optBool("watch", true);
          values.followedPlan = args.optBoolOrNull("followed_plan");
          values.emotion = args.optStr("emotion");
          const int64_t id = TradeRepository(on).save(values);
          if (linked.cash) on.applyBalanceDeltas({{linked.cash->id, *linked.link.cashDeltaMinor}});
          if (linked.position) applyPositionLink(on, *linked.position, linked.link, t.trade.price);
          return {id, id};
        };
      });
}

// ---- action items -----------------------------------------------------------------------------------

void requireSessionOf(db::Database& db, int64_t sessionId) {
  if (!AdviceRepository(db).session(sessionId)) throw McpArgError("会话不存在：id=" + std::to_string(sessionId));
}

void requireAction(db::Database& db, int64_t actionId) {
  if (!db::selectOne<AdviceAction>(db, "WHERE \"id\" = ?", actionId))
    throw McpArgError("行动项不存在：id=" + std::to_string(actionId));
}

// The archive has no operation for the due date: the agent tools set it on the row directly.
void writeDueDate(db::Database& db, int64_t actionId, const std::optional<DateTime>& due) {
  db::update(db, AdviceActionsCompanion().set(&AdviceAction::dueDate, due), "WHERE \"id\" = ?", actionId);
}

ToolEntry addAction(McpContext& ctx, const WriteGuard& guard) {
  return writeTool(guard,
                   ToolDef{"add_action",
                           "给某次 AI 建议会话新增一条行动项，返回 id；content 去首尾空格后不能为空。投资心态或决策请用 add_memo。",
                           propsOf({plain("session_id", "integer"), plain("content", "string"),
                                    described("due_date", "string", "YYYY-MM-DD")}),
                           {"session_id", "content"},
                           {}},
                   [&ctx](const Args& args) -> WriteBody {
                     const int64_t sessionId = args.reqInt("session_id");
                     // Refused in the words the window's prompt has for a blank item.
                     const std::string content = actionText(args.reqStr("content"));
                     const auto due = args.optDate("due_date");
                     requireSessionOf(ctx.db.get(), sessionId);
                     return [sessionId, content, due](AppDatabase& on) -> WriteOutcome {
                       // Again here: another process may have deleted the session since.
                       requireSessionOf(on, sessionId);
                       const int64_t id = AdviceRepository(on).addAction(sessionId, content);
                       if (due) writeDueDate(on, id, due);
                       return {id, id};
                     };
                   });
}

ToolEntry updateAction(McpContext& ctx, const WriteGuard& guard) {
  return writeTool(
      guard,
      ToolDef{"update_action", "部分更新行动项：content / done / due_date 只改传入的；clear_fields 只允许 due_date。",
              propsOf({plain("action_id", "integer"), plain("content", "string"), plain("done", "boolean"),
                       described("due_date", "string", "YYYY-MM-DD"),
                       {"clear_fields", "array", std::nullopt, Json{{"type", "string"}}}}),
              {"action_id"},
              {}},
      [&ctx](const Args& args) -> WriteBody {
        const int64_t actionId = args.reqInt("action_id");
        const bool clearDue = clearFieldsOf(args, {"due_date"}).count("due_date") > 0;
        requireAction(ctx.db.get(), actionId);
        std::optional<std::string> content;
        if (args.has("content")) content = actionText(args.reqStr("content"));
        const auto done = args.optBoolOrNull("done");
        const auto due = args.optDate("due_date");
        return [actionId, content, done, due, clearDue](AppDatabase& on) -> WriteOutcome {
          requireAction(on, actionId);
          AdviceRepository archive(on);
          if (content) archive.updateAction(actionId, *content);
          if (done) archive.setActionDone(actionId, *done);
          if (due) writeDueDate(on, actionId, due);
          if (clearDue) writeDueDate(on, actionId, std::nullopt);
          // Nothing given still runs as a write: backup, audit line and marker.
          return {"ok", actionId};
        };
      });
}

ToolEntry deleteAction(McpContext& ctx, const WriteGuard& guard) {
  return writeTool(guard,
                   ToolDef{"delete_action", "删除行动项；必须传 confirm: true。",
                           propsOf({plain("action_id", "integer"), plain("confirm", "boolean")}),
                           {"action_id", "confirm"},
                           {}},
                   [&ctx](const Args& args) -> WriteBody {
                     requireConfirm(args);
                     const int64_t actionId = args.reqInt("action_id");
                     requireAction(ctx.db.get(), actionId);
                     return [actionId](AppDatabase& on) -> WriteOutcome {
                       requireAction(on, actionId);
                       // A trade that pointed at it loses the link through the foreign key.
                       AdviceRepository(on).deleteAction(actionId);
                       return {"ok", actionId};
                     };
                   });
}

// ---- exchange rates ---------------------------------------------------------------------------------

ToolEntry updateFxRate(const WriteGuard& guard) {
  return writeTool(guard,
                   ToolDef{"update_fx_rate",
                           "手动设置汇率：1 单位 currency 值多少元人民币（十进制字符串，> 0）；币种不能是 CNY。与在软件里手动改汇率"
                           "效果一样，之后快照标「手动维护」。",
                           propsOf({plain("currency", "string"), plain("cny_per_unit", "decimal")}),
                           {"currency", "cny_per_unit"},
                           {}},
                   [](const Args& args) -> WriteBody {
                     const std::string code = normCurrency(args.reqStr("currency"));
                     if (code == "CNY") throw McpArgError("CNY 是本位币，不能设置汇率");
                     const Decimal rate = args.reqDecimal("cny_per_unit");
                     if (auto problem = fxRateProblem(rate)) throw McpArgError(*problem);
                     const std::string rateText = *decText(rate);
                     return [code, rateText](AppDatabase& on) -> WriteOutcome {
                       // As a rate typed in the window: now as its time, and fx_source removed.
                       FxRepository(on).upsert(code, rateText, /*manual=*/true);
                       return {code, code};
                     };
                   });
}

}  // namespace

std::vector<ToolEntry> miscWriteTools(McpContext& ctx) {
  const WriteGuard guard(ctx);
  std::vector<ToolEntry> out;
  out.push_back(addTrade(ctx, guard));
  out.push_back(addAction(ctx, guard));
  out.push_back(updateAction(ctx, guard));
  out.push_back(deleteAction(ctx, guard));
  out.push_back(updateFxRate(guard));
  return out;
}

}  // namespace vellumar::mcp
