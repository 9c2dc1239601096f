// The trade journal, the stop check and the action list through the real `vellumar --mcp`
// process, on a ledger built through the repositories.
#include <gtest/gtest.h>

#include "core/db/tables/all.h"
#include "mcp/tools/read_ledger_fixture.h"

namespace vellumar::testing {
namespace {

using Json = nlohmann::ordered_json;

// Pairs market with symbol, since the same symbol can be traded in two markets.
std::vector<std::string> symbolsOf(const Json& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r["market"].get<std::string>() + "|" + r["symbol"].get<std::string>());
  return out;
}

TEST_F(ReadToolsProcess, ListTradesIsNewestFirstWithEveryStoredColumn) {
  const Json trades = rows("list_trades", {{"ledger_id", f.home}});
  // Ten trades are returned, below the default limit of 200.
  ASSERT_EQ(trades.size(), 10u);
  std::vector<std::string> columns;
  // Column names are read the same way columnsOf does in the read tools test.
  for (size_t i = 0; i < db::tableOf<TradeRecord>().columnCount(); ++i)
    columns.push_back(db::tableOf<TradeRecord>().columnInfo(i).name);
  for (const auto& t : trades) EXPECT_EQ(keysOf(t), columns);
  // Newest trade first; "AAPL" and "aapl" are distinct symbols, and AAPL appears in both hk and
  // us.
  EXPECT_EQ(symbolsOf(trades), (std::vector<std::string>{"us|TSLA", "us|PLAIN", "us|STP", "hk|AAPL", "us|AAPL",
                                                         "us|aapl", "hk|AAPL", "us|AAPL", "crypto|BTC",
                                                         "cnStock|600519"}));
  // Two trades on the same date: the higher id first.
  EXPECT_EQ(trades[1]["trade_date"], trades[2]["trade_date"]);
  // The tie on trade_date is broken by id, higher first.
  EXPECT_GT(trades[1]["id"].get<int64_t>(), trades[2]["id"].get<int64_t>());
  // Stored values: seconds, decimal texts, names, 0/1 and null.
  const Json& moutai = trades[9];
  // trade_date is stored as seconds of the local time 2024-01-05 10:00.
  EXPECT_EQ(moutai["trade_date"], DateTime::local(2024, 1, 5, 10).seconds());
  // Quantity, price and stop_loss stay decimal texts, not numbers.
  EXPECT_EQ(moutai["quantity"], "100");
  EXPECT_EQ(moutai["price"], "1500");
  EXPECT_EQ(moutai["stop_loss"], "1425");
  EXPECT_EQ(moutai["side"], "buy");
  EXPECT_EQ(moutai["watch"], 1);
  // An unset followed_plan is null rather than 0.
  EXPECT_TRUE(moutai["followed_plan"].is_null());
  // 100 × 1500 = 150,000.00, stored as 15000000 minor units.
  EXPECT_EQ(moutai["amount_minor"], 15000000);
  EXPECT_TRUE(moutai["updated_at"].is_number_integer());
}

TEST_F(ReadToolsProcess, ListTradesFiltersBySymbolExactlyAndByOpenPositionPerMarket) {
  // Exact symbol: AAPL in both markets, never aapl.
  EXPECT_EQ(symbolsOf(rows("list_trades", {{"ledger_id", f.home}, {"symbol", "AAPL"}})),
            (std::vector<std::string>{"hk|AAPL", "us|AAPL", "hk|AAPL", "us|AAPL"}));
  // The symbol is not trimmed, so a leading space matches nothing.
  EXPECT_EQ(rows("list_trades", {{"ledger_id", f.home}, {"symbol", " AAPL"}}).dump(), "[]");
  // Open only: the US AAPL was sold out (its buy goes too); the Hong Kong one is still held, its
  // sell included.
  EXPECT_EQ(symbolsOf(rows("list_trades", {{"ledger_id", f.home}, {"open_only", true}})),
            (std::vector<std::string>{"us|TSLA", "us|PLAIN", "us|STP", "hk|AAPL", "us|aapl", "hk|AAPL", "crypto|BTC",
                                      "cnStock|600519"}));
  // Both filters combine: only the Hong Kong AAPL rows remain.
  const Json held = rows("list_trades", {{"ledger_id", f.home}, {"open_only", true}, {"symbol", "AAPL"}});
  EXPECT_EQ(symbolsOf(held), (std::vector<std::string>{"hk|AAPL", "hk|AAPL"}));
  // open_only keeps every row of a still-held market and symbol, sells included.
  EXPECT_EQ(held[0]["side"], "sell");
  // open_only false behaves as if absent: all four AAPL rows.
  EXPECT_EQ(rows("list_trades", {{"ledger_id", f.home}, {"open_only", false}, {"symbol", "AAPL"}}).size(), 4u);
  // An unknown ledger gives an empty list, not a refusal, with or without open_only.
  EXPECT_EQ(rows("list_trades", {{"ledger_id", 999}}).dump(), "[]");
  EXPECT_EQ(rows("list_trades", {{"ledger_id", 999}, {"open_only", true}}).dump(), "[]");
}

TEST_F(ReadToolsProcess, ListTradesClampsItsLimit) {
  struct Case {
    Json limit;  // null: absent
    size_t rows;
  };
  // Absent means the default of 200; 0 and −3 are clamped up to 1; 1000 is clamped down to 500, so
  // the second ledger must hold at least 500 trades.
  const Case cases[] = {{nullptr, 200}, {0, 1}, {-3, 1}, {1, 1}, {250, 250}, {500, 500}, {1000, 500}};
  const Json newest = rows("list_trades", {{"ledger_id", f.dollar}, {"limit", 1}})[0];
  // The newest trade sits 519 days after the first date; every clamped result must begin with it.
  EXPECT_EQ(newest["trade_date"], DateTime::local(2020, 1, 1, 10).addDays(519).seconds());
  for (const auto& c : cases) {
    Json args = {{"ledger_id", f.dollar}};
    // A null limit in the case table means the argument is left out.
    if (!c.limit.is_null()) args["limit"] = c.limit;
    const Json got = rows("list_trades", args);
    EXPECT_EQ(got.size(), c.rows) << c.limit;
    // The limit cuts off the oldest rows, so the first row never changes.
    EXPECT_EQ(got[0]["id"], newest["id"]);
  }
  // Wrong types are refused rather than coerced.
  EXPECT_EQ(refusal("list_trades", {{"ledger_id", f.dollar}, {"limit", "5"}}), "limit 必须是整数");
  EXPECT_EQ(refusal("list_trades", {{"ledger_id", f.dollar}, {"open_only", "yes"}}), "open_only 必须是布尔值");
  EXPECT_EQ(refusal("list_trades", {{"ledger_id", f.dollar}, {"symbol", 5}}), "symbol 必须是字符串");
  EXPECT_EQ(refusal("list_trades", Json::object()), "缺少参数 ledger_id");
}

// The row of the position with this symbol.
Json rowOf(const Json& rows, const std::string& symbol) {
  // Linear search on symbol alone; the first row found wins.
  for (const auto& r : rows)
    if (r["symbol"] == symbol) return r;
  // ADD_FAILURE records a non-fatal failure, and the empty object makes the caller's checks fail
  // instead of crashing.
  ADD_FAILURE() << "no row for " << symbol;
  return Json::object();
}

TEST_F(ReadToolsProcess, CheckStopsGivesEveryOpenPositionInMarketAndSymbolOrder) {
  // No prices are given, so 600519 takes its price from its account, whose id becomes
  // price_source; distance_pct is the nearer gap over price: (1600 − 1425)/1600 = 10.94 % to the
  // stop against (1800 − 1600)/1600 = 12.5 % to the target.
  const Json result = rows("check_stops", {{"ledger_id", f.home}});
  // Only the seven open positions appear, the sold-out US AAPL does not; within us, symbols
  // compare byte-wise, so lowercase aapl follows TSLA.
  EXPECT_EQ(symbolsOf(result), (std::vector<std::string>{"crypto|BTC", "cnStock|600519", "hk|AAPL", "us|PLAIN",
                                                         "us|STP", "us|TSLA", "us|aapl"}));
  // Every row has the same keys in the same order, with null for missing values.
  for (const auto& r : result)
    EXPECT_EQ(keysOf(r), (std::vector<std::string>{"symbol", "name", "market", "price", "price_source", "stop_loss",
                                                    "take_profit", "status", "distance_pct"}));
  // The name and the plan come from the latest buy.
  EXPECT_EQ(rowOf(result, "600519").dump(),
            Json({{"symbol", "600519"}, {"name", "贵州茅台"}, {"market", "cnStock"}, {"price", "1600"},
                  {"price_source", f.moutai}, {"stop_loss", "1425"}, {"take_profit", "1800"}, {"status", "正常"},
                  {"distance_pct", "10.94"}})
                .dump());
  // An unknown ledger has no positions and gives an empty array.
  EXPECT_EQ(rows("check_stops", {{"ledger_id", 999}}).dump(), "[]");
}

TEST_F(ReadToolsProcess, CheckStopsCases) {
  struct Case {
    const char* symbol;
    Json prices;   // null: absent
    Json nearPct;  // null: absent
    Json price, source;
    const char* status;
    Json distance;
  };
  // Named null so the table reads as "absent" where a case leaves a field out.
  const Json none = nullptr;
  // The default band is 5, inclusive: 5 % is near, a 4.99 band makes it normal; the distance is
  // divided by the price, so 115 gives 5/115 = 4.35 and 94 gives (94 − 95)/94 = −1.06; with a band
  // of 100 at 110 both sides are near and the stop status wins; a price of 0 or less is echoed but
  // gives no status; price keys match exactly, so "btc" finds nothing.
  const Case cases[] = {
      // Price 100 between a stop at 95 and a target at 120: 5 % from the stop, 20 % from the target.
      {"STP", {{"STP", "100"}}, none, "100", "prices", "接近止损", "5"},
      {"STP", {{"STP", "100"}}, "4.99", "100", "prices", "正常", "5"},
      {"STP", {{"STP", 100}}, 5, "100", "prices", "接近止损", "5"},
      {"STP", {{"STP", " 100.50 "}}, none, "100.5", "prices", "正常", "5.47"},
      {"STP", {{"STP", 94}}, none, "94", "prices", "止损已触发", "-1.06"},
      {"STP", {{"STP", "95"}}, "0", "95", "prices", "止损已触发", "0"},
      {"STP", {{"STP", "115"}}, none, "115", "prices", "接近止盈", "4.35"},
      {"STP", {{"STP", "120"}}, none, "120", "prices", "止盈已触发", "0"},
      {"STP", {{"STP", 130}}, none, "130", "prices", "止盈已触发", "-7.69"},
      {"STP", {{"STP", "110"}}, "100", "110", "prices", "接近止损", "9.09"},
      {"STP", {{"STP", "0"}}, none, "0", "prices", "无价格", none},
      {"STP", {{"STP", "-5"}}, none, "-5", "prices", "无价格", none},
      {"STP", none, none, none, none, "无价格", none},
      // A given price wins over the account whose name holds the symbol.
      {"600519", {{"600519", 1500}}, none, "1500", "prices", "接近止损", "5"},
      // Two priced accounts hold btc (any case): no price unless one is given.
      {"BTC", none, none, none, none, "无价格", none},
      {"BTC", {{"BTC", "50000"}}, none, "50000", "prices", "正常", "30"},
      {"BTC", {{"btc", "50000"}}, none, none, none, "无价格", none},
      // The one account that holds TSLA has no usable price: its id, but no price.
      {"TSLA", none, none, none, f.tsla, "无价格", none},
      {"TSLA", {{"TSLA", "160"}}, none, "160", "prices", "正常", "6.25"},
      // Neither stop nor target: normal once priced, without a distance.
      {"PLAIN", {{"PLAIN", "10"}}, none, "10", "prices", "正常", none},
      {"aapl", none, none, none, none, "无价格", none},
  };
  // Each case calls the tool afresh, so prices and near_pct never carry over.
  for (const auto& c : cases) {
    Json args = {{"ledger_id", f.home}};
    if (!c.prices.is_null()) args["prices"] = c.prices;
    if (!c.nearPct.is_null()) args["near_pct"] = c.nearPct;
    // Only the row for the case's symbol is checked.
    const Json row = rowOf(rows("check_stops", args), c.symbol);
    // The symbol and arguments label a failing case.
    const std::string what = std::string(c.symbol) + " " + args.dump();
    EXPECT_EQ(row["price"], c.price) << what;
    EXPECT_EQ(row["price_source"], c.source) << what;
    EXPECT_EQ(row["status"], c.status) << what;
    EXPECT_EQ(row["distance_pct"], c.distance) << what;
  }
}

TEST_F(ReadToolsProcess, CheckStopsRefusesBadArguments) {
  struct Case {
    Json args;
    const char* text;
  };
  // A boolean band gets its own message; a negative band is refused whether given as text or as a
  // number, and each prices entry must be a decimal, even one whose symbol has no position.
  const Case cases[] = {
      {{{"ledger_id", f.home}, {"near_pct", "-1"}}, "near_pct 必须是非负十进制数"},
      {{{"ledger_id", f.home}, {"near_pct", -0.5}}, "near_pct 必须是非负十进制数"},
      {{{"ledger_id", f.home}, {"near_pct", true}}, "near_pct 不接受布尔值"},
      {{{"ledger_id", f.home}, {"near_pct", "abc"}}, "near_pct 必须是十进制数（字符串或数字）"},
      {{{"ledger_id", f.home}, {"prices", {{"X", "abc"}}}}, "prices.X 必须是十进制数"},
      {{{"ledger_id", f.home}, {"prices", {{"X", true}}}}, "prices.X 必须是十进制数"},
      {{{"ledger_id", f.home}, {"prices", {{"STP", "1"}, {"X", Json::array()}}}}, "prices.X 必须是十进制数"},
      {{{"ledger_id", f.home}, {"prices", Json::array({1})}}, "prices 必须是对象"},
      {{{"ledger_id", f.home}, {"prices", "STP=1"}}, "prices 必须是对象"},
      {Json::object(), "缺少参数 ledger_id"},
      // A negative band is refused even where no position is open.
      {{{"ledger_id", 999}, {"near_pct", "-1"}}, "near_pct 必须是非负十进制数"},
  };
  // The refusal text must match exactly.
  for (const auto& c : cases) EXPECT_EQ(refusal("check_stops", c.args), c.text) << c.args.dump();
  // Entries for symbols without a position are checked but change nothing.
  EXPECT_EQ(rows("check_stops", {{"ledger_id", f.home}, {"prices", {{"ZZZ", "1"}}}}).size(), 7u);
}

TEST_F(ReadToolsProcess, ListActionsPutsOpenItemsFirstAndFiltersByDone) {
  const auto idsOf = [](const Json& items) {
    std::vector<int64_t> ids;
    for (const auto& i : items) ids.push_back(i["id"]);
    return ids;
  };
  // Open items come first and then the done one; within each group, id order.
  const Json all = rows("list_actions", {{"ledger_id", f.home}});
  EXPECT_EQ(idsOf(all), (std::vector<int64_t>{f.actionOpen, f.actionOpenNoDue, f.actionDone}));
  // session_id is copied from the result; done is a JSON boolean, due_date a local YYYY-MM-DD text
  // and created_at seconds.
  EXPECT_EQ(all[0].dump(), Json({{"id", f.actionOpen}, {"session_id", all[0]["session_id"]},
                                 {"session_title", "三月复盘"}, {"content", "把应急金补到六个月"}, {"done", false},
                                 {"due_date", "2024-03-20"}, {"created_at", DateTime::local(2024, 3, 5, 10).seconds()}})
                               .dump());
  EXPECT_TRUE(all[1]["due_date"].is_null());
  EXPECT_EQ(all[2]["done"], true);
  EXPECT_EQ(all[2]["due_date"], "2024-03-09");  // the local day, not the UTC one

  EXPECT_EQ(idsOf(rows("list_actions", {{"ledger_id", f.home}, {"done", false}})),
            (std::vector<int64_t>{f.actionOpen, f.actionOpenNoDue}));
  EXPECT_EQ(idsOf(rows("list_actions", {{"ledger_id", f.home}, {"done", true}})), (std::vector<int64_t>{f.actionDone}));
  // done null behaves as if absent.
  EXPECT_EQ(idsOf(rows("list_actions", {{"ledger_id", f.home}, {"done", nullptr}})), idsOf(all));
  // The other ledger has its own single action.
  EXPECT_EQ(idsOf(rows("list_actions", {{"ledger_id", f.dollar}})), (std::vector<int64_t>{f.actionOther}));
  // An unknown ledger gives an empty list, not a refusal.
  EXPECT_EQ(rows("list_actions", {{"ledger_id", 999}}).dump(), "[]");
  // done is read first.
  EXPECT_EQ(refusal("list_actions", {{"done", "no"}}), "done 必须是布尔值");
  // Without done, the missing ledger_id is what gets refused; together with the case above this
  // shows done is checked before ledger_id.
  EXPECT_EQ(refusal("list_actions", {{"done", false}}), "缺少参数 ledger_id");
}

}  // namespace
}  // namespace vellumar::testing
