/*
 * Tests positionsOf, which folds a ledger's trades into open positions. Each case lists trades in
 * a compact form; record turns them into TradeRecords, and describe prints each position as one
 * line. Comparing lists of lines checks both the contents and the order of the result.
 */
#include "features/trade/domain/trade_position.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellumar {
namespace {

// One trade as a case states it; everything else keeps a plain default.
struct T {
  int64_t id;
  TradeSide side;
  std::string quantity;
  int64_t amountMinor = 0;
  std::string symbol = "AAPL";
  TradeMarket market = TradeMarket::us;
  // Days after a fixed base second; record spaces them one day apart.
  int day = 1;
  std::string name = "苹果";
  std::optional<std::string> stopLoss = std::nullopt;
  std::optional<std::string> takeProfit = std::nullopt;
  bool watch = true;
};

TradeRecord record(const T& t) {
  TradeRecord r;
  r.id = t.id;
  r.ledgerId = 1;
  // 86'400 seconds per day, so day 3 is the base plus 259'200.
  r.tradeDate = DateTime::fromSeconds(1'700'000'000 + t.day * 86'400);
  r.market = t.market;
  r.symbol = t.symbol;
  r.name = t.name;
  r.side = t.side;
  r.quantity = t.quantity;
  // A price is set only beside a quantity, so a blank quantity stays a trade by amount alone.
  r.price = t.quantity.empty() ? "" : "1";
  r.amountMinor = t.amountMinor;
  r.stopLoss = t.stopLoss;
  r.takeProfit = t.takeProfit;
  r.watch = t.watch;
  return r;
}

// "market symbol name quantity stop take watch", "-" for nothing.
std::string describe(const TradePosition& p) {
  return std::string(enums::name(p.market)) + " " + p.symbol + " " + p.name + " " +
         (p.quantity ? p.quantity->toString() : "-") + " " + p.stopLoss.value_or("-") + " " +
         p.takeProfit.value_or("-") + " " + (p.watch ? "watch" : "quiet");
}

struct Case {
  const char* what;
  std::vector<T> trades;
  std::vector<std::string> positions;
};

constexpr auto buy = TradeSide::buy;
constexpr auto sell = TradeSide::sell;

class PositionsOf : public ::testing::TestWithParam<Case> {};

// Positions are compared in positionsOf's own order, so each expected list also fixes the order.
TEST_P(PositionsOf, Case) {
  const Case& c = GetParam();
  std::vector<TradeRecord> trades;
  for (const T& t : c.trades) trades.push_back(record(t));
  std::vector<std::string> got;
  for (const TradePosition& p : positionsOf(trades)) got.push_back(describe(p));
  EXPECT_EQ(got, c.positions) << c.what;
}

// Sells subtract from buys, and a position at or below zero closes. Without a quantity, amounts
// decide: 100000 bought against 99999 sold stays open with no quantity. The latest buy by date,
// then by id, supplies name, stop, take and watch. Markets sort in the order shown, then symbols
// case-sensitively. Unreadable quantities count 0, and groups without a buy are dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, PositionsOf,
    ::testing::Values(
        Case{"no trades", {}, {}},
        Case{"10 - 4 = 6", {{1, buy, "10"}, {2, sell, "4", 0, "AAPL", TradeMarket::us, 2}}, {"us AAPL 苹果 6 - - watch"}},
        Case{"10 - 10 closes", {{1, buy, "10"}, {2, sell, "10"}}, {}},
        Case{"a sell beyond the buys closes", {{1, buy, "10"}, {2, sell, "12"}}, {}},
        Case{"1.5 + 2.25 exactly", {{1, buy, "1.5"}, {2, buy, "2.25"}}, {"us AAPL 苹果 3.75 - - watch"}},
        Case{"blanks around a quantity", {{1, buy, " 0.1 "}, {2, buy, "\t0.2"}}, {"us AAPL 苹果 0.3 - - watch"}},
        Case{"amount rule: 1 minor unit left stays open without quantity",
             {{1, buy, "", 100000}, {2, sell, "5", 99999}},
             {"us AAPL 苹果 - - - watch"}},
        Case{"amount rule: equal amounts close", {{1, buy, "", 100000}, {2, sell, "5", 100000}}, {}},
        Case{"amount rule: a blank-only quantity counts as blank, fees play no part",
             {{1, buy, "   ", 500}, {2, buy, "3", 0}},
             {"us AAPL 苹果 - - - watch"}},
        Case{"latest buy on one date is the higher id",
             {{7, buy, "1", 0, "AAPL", TradeMarket::us, 3, "旧名", "90", "150", true},
              {9, buy, "1", 0, "AAPL", TradeMarket::us, 3, "新名", "95", "160", false},
              {8, buy, "1", 0, "AAPL", TradeMarket::us, 3, "中名", "93", "155", true}},
             {"us AAPL 新名 3 95 160 quiet"}},
        Case{"a later date wins over a higher id",
             {{9, buy, "1", 0, "AAPL", TradeMarket::us, 1, "早", "90"}, {2, buy, "1", 0, "AAPL", TradeMarket::us, 5, "晚"}},
             {"us AAPL 晚 2 - - watch"}},
        Case{"a sell never supplies the name",
             {{1, buy, "5", 0, "AAPL", TradeMarket::us, 1, "买入名"},
              {2, sell, "1", 0, "AAPL", TradeMarket::us, 9, "卖出名"}},
             {"us AAPL 买入名 4 - - watch"}},
        Case{"market order first, then symbol",
             {{1, buy, "1", 0, "600519", TradeMarket::cnStock},
              {2, buy, "1", 0, "ZZZ", TradeMarket::crypto},
              {3, buy, "1", 0, "0700", TradeMarket::hk},
              {4, buy, "1", 0, "600519", TradeMarket::other},
              {5, buy, "1", 0, "000001", TradeMarket::cnStock}},
             {"crypto ZZZ 苹果 1 - - watch", "cnStock 000001 苹果 1 - - watch", "cnStock 600519 苹果 1 - - watch",
              "hk 0700 苹果 1 - - watch", "other 600519 苹果 1 - - watch"}},
        Case{"AAPL and aapl are two positions, upper case first",
             {{1, buy, "1", 0, "aapl"}, {2, buy, "2", 0, "AAPL"}, {3, sell, "1", 0, "aapl"}, {4, buy, "3", 0, "aapl"}},
             {"us AAPL 苹果 2 - - watch", "us aapl 苹果 3 - - watch"}},
        Case{"a quantity in words counts 0", {{1, buy, "ten"}, {2, buy, "2"}}, {"us AAPL 苹果 2 - - watch"}},
        Case{"only a word: nothing held", {{1, buy, "ten"}}, {}},
        Case{"a group without a buy is left out",
             {{1, sell, "-5"}, {2, sell, "", -100, "BTC", TradeMarket::crypto}},
             {}}));

}  // namespace
}  // namespace vellumar
