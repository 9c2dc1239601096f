#include "mcp/tools/trade_read_tools.h"

#include <algorithm>
#include <set>

#include "core/db/table.h"
#include "core/model/enums.h"
#include "core/utils/month.h"
#include "core/utils/text.h"
#include "features/account/data/account_repository.h"
#include "features/trade/data/trade_repository.h"
#include "mcp/data/raw_rows.h"
#include "mcp/domain/stop_check.h"

namespace vellumar::mcp {

namespace {

std::string positionKey(TradeMarket market, const std::string& symbol) {
  return std::string(enums::name(market)) + "|" + symbol;
}

// The ledger's trades, newest first, every column as stored (SQLite's "=" on text is the exact,
// case-sensitive match of symbol), their text written straight from the statement. With open_only,
// one pass over the ledger's trades reads only what deciding the open positions needs; then the
// rows that go out (at most `limit`) are read whole by their ids, the table's row ids.
ToolResult listTrades(AppDatabase& db, const Args& args) {
  const int64_t ledgerId = args.reqInt("ledger_id");
  const auto symbol = args.optStr("symbol");
  const int64_t limit = std::clamp<int64_t>(args.optInt("limit").value_or(200), 1, 500);
  const bool openOnly = args.optBool("open_only", false);
  std::string where = " FROM trades WHERE ledger_id = ?";
  std::vector<db::Value> params{ledgerId};
  if (symbol) {
    // A position is one market and symbol, so the symbol's trades alone decide its positions.
    where += " AND symbol = ?";
    params.emplace_back(*symbol);
  }
  where += " ORDER BY trade_date DESC, id DESC";
  if (!openOnly) {
    params.emplace_back(limit);
    return okRows(db, "SELECT *" + where + " LIMIT ?", params);
  }

  auto st = db.prepare("SELECT id, trade_date, market, symbol, side, quantity, amount_minor" + where);
  for (size_t i = 0; i < params.size(); ++i) st.bind(static_cast<int>(i) + 1, params[i]);
  // What positionsOf reads of a trade, newest first.
  std::vector<TradeRecord> trades;
  while (st.step()) {
    TradeRecord t;
    t.id = st.columnInt64(0);
    t.tradeDate = db::ValueTraits<DateTime>::read(st, 1);
    t.market = db::ValueTraits<TradeMarket>::read(st, 2);
    t.symbol = st.columnText(3);
    t.side = db::ValueTraits<TradeSide>::read(st, 4);
    t.quantity = st.columnText(5);
    t.amountMinor = st.columnInt64(6);
    trades.push_back(std::move(t));
  }
  std::set<std::string> open;
  for (const auto& p : positionsOf(trades)) open.insert(positionKey(p.market, p.symbol));

  auto row = db.prepare("SELECT * FROM trades WHERE id = ?");
  RowsText rows(row.handle());
  for (const TradeRecord& t : trades) {
    if (static_cast<int64_t>(rows.size()) >= limit) break;
    if (!open.count(positionKey(t.market, t.symbol))) continue;
    row.reset();
    row.bind(1, t.id);
    if (row.step()) rows.add();  // a trade deleted since the pass is left out
  }
  row.reset();
  return rows.result();
}

// `prices` as the agent sent it: symbol (exact) to a decimal given as text or number.
std::map<std::string, Decimal> givenPrices(const Args& args) {
  std::map<std::string, Decimal> out;
  if (!args.optMap("prices")) return out;
  // Read where it stands, so a number is taken as the agent wrote it.
  const Json& given = args.raw().at("prices");
  for (auto it = given.begin(); it != given.end(); ++it) {
    const Json& v = it.value();
    std::optional<Decimal> value;
    if (v.is_string()) value = Decimal::parse(text::trim(v.get<std::string>(), true));
    else if (v.is_number()) value = Decimal::parse(args.numberText(v));
    if (!value) throw McpArgError("prices." + it.key() + " 必须是十进制数");
    out.insert_or_assign(it.key(), *value);
  }
  return out;
}

Json checkStopsOf(AppDatabase& db, const Args& args) {
  const int64_t ledgerId = args.reqInt("ledger_id");
  const auto prices = givenPrices(args);
  const Decimal nearPct = args.optDecimal("near_pct").value_or(Decimal::fromInt(5));
  return checkStops(pricedAccountsOf(AccountRepository(db).listAll(ledgerId)), nearPct,
                    positionsOf(TradeRepository(db).listAll(ledgerId)), prices);
}

Json listActions(db::Database& db, const Args& args) {
  const auto done = args.optBoolOrNull("done");
  const int64_t ledgerId = args.reqInt("ledger_id");
  std::string sql =
      "SELECT a.id, a.session_id, s.title, a.content, a.done, a.due_date, a.created_at FROM advice_actions a "
      "JOIN advice_sessions s ON s.id = a.session_id WHERE s.ledger_id = ? ";
  std::vector<db::Value> params{ledgerId};
  if (done) {
    sql += "AND a.done = ? ";
    params.emplace_back(int64_t{*done ? 1 : 0});
  }
  sql += "ORDER BY a.done, a.id";
  Json out = Json::array();
  for (const auto& r : rawRows(db, sql, params)) {
    Json item = pickAs(r, {{"id", "id"}, {"session_id", "session_id"}, {"session_title", "title"},
                           {"content", "content"}, {"done", "done"}, {"due_date", "due_date"},
                           {"created_at", "created_at"}});
    // In place, so the keys keep their order: the flag as a boolean, the due time as a local day.
    item["done"] = r["done"] == 1;
    const Json& due = r["due_date"];
    item["due_date"] = due.is_number_integer() ? Json(formatDate(DateTime::fromSeconds(due.get<int64_t>())))
                                               : Json(nullptr);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

std::vector<ToolEntry> tradeReadTools(McpContext& ctx) {
  std::vector<ToolEntry> out;

  out.push_back(ToolEntry{
      ToolDef{"list_trades",
              "账本的交易日志行，按交易时间倒序；symbol 精确匹配过滤；open_only=true 时只保留当前仍持有（净数量 > 0 "
              "或按金额仍为正）的 market+symbol。",
              propsOf({{"ledger_id", "integer", std::nullopt, std::nullopt},
                       {"symbol", "string", std::nullopt, std::nullopt},
                       {"open_only", "boolean", std::nullopt, std::nullopt},
                       {"limit", "integer", "默认 200，上限 500", std::nullopt}}),
              {"ledger_id"},
              readOnly()},
      [&ctx](const Args& args) { return listTrades(ctx.db.get(), args); }});

  out.push_back(ToolEntry{
      ToolDef{"check_stops",
              "逐持仓检查止损 / 止盈，返回每个持仓的当前价、来源与状态。\n"
              "当前价来源：prices（{symbol: 十进制字符串}）优先；否则同账本账户里 latest_price 非空且账户名包含该 "
              "symbol（不区分大小写）的账户恰好 1 个时用它，否则状态为「无价格」。near_pct：距止损 / 止盈多少百分比内算"
              "「接近」（默认 5）。status：止损已触发 / 止盈已触发 / 接近止损 / 接近止盈 / 正常 / 无价格。",
              propsOf({{"ledger_id", "integer", std::nullopt, std::nullopt},
                       {"prices", "object", "symbol → 当前价（十进制字符串）", std::nullopt},
                       {"near_pct", "decimal", std::nullopt, std::nullopt}}),
              {"ledger_id"},
              readOnly()},
      [&ctx](const Args& args) { return ok(checkStopsOf(ctx.db.get(), args)); }});

  out.push_back(ToolEntry{
      ToolDef{"list_actions",
              "账本的行动清单（来自 AI 建议会话），先列未完成的再按 id 排序；done=true/false 时按完成状态过滤。"
              "due_date 输出为 YYYY-MM-DD。",
              propsOf({{"ledger_id", "integer", std::nullopt, std::nullopt},
                       {"done", "boolean", std::nullopt, std::nullopt}}),
              {"ledger_id"},
              readOnly()},
      [&ctx](const Args& args) { return ok(listActions(ctx.db.get(), args)); }});

  return out;
}

}  // namespace vellumar::mcp
