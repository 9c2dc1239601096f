/*
 * Tests checkStops, which prices each position either from a price map keyed by symbol or from an
 * account whose name holds the symbol regardless of case. It then rates the price's distance to
 * the stop or target against a band given in percent. foldCase is tested on its own at the end.
 */
#include "mcp/domain/stop_check.h"

#include <gtest/gtest.h>

#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {
namespace {

// Every position is one unit on the US market. Stop and target are optional texts, so tests can
// pass blanks, padding or words.
TradePosition position(const std::string& symbol, std::optional<std::string> stop, std::optional<std::string> target) {
  TradePosition p;
  p.market = TradeMarket::us;
  p.symbol = symbol;
  p.name = symbol + " 名";
  p.quantity = Decimal::fromInt(1);
  p.stopLoss = std::move(stop);
  p.takeProfit = std::move(target);
  return p;
}

// Dereferences the parse result without a check, so only parseable literals may be passed.
Decimal dec(const char* text) { return *Decimal::parse(text); }

TEST(StopCheck, PricesAPositionFromExactlyOneAccountWhoseNameHoldsTheSymbol) {
  const std::vector<PricedAccount> accounts = {{1, "60000", "Btc 热钱包"}, {2, "3.5", "沪深300ETF 510300"},
                                               {3, "abc", "特斯拉 tsla"},   {4, std::nullopt, "没有价格"}};
  // The band is 5 percent and no symbol-keyed prices are given, so every price here comes from an
  // account. For btc: (60000 − 50000) ÷ 60000 = 0.1667 → 16.67, above the band, so the status is
  // 正常.
  const auto rows = checkStops(accounts, dec("5"),
                               {position("btc", "50000", std::nullopt), position("510300", std::nullopt, "4"),
                                position("TSLA", "100", std::nullopt), position("X", std::nullopt, std::nullopt)},
                               {});
  // Case does not count: Btc holds btc.
  EXPECT_EQ(rows[0].dump(),
            R"({"symbol":"btc","name":"btc 名","market":"us","price":"60000","price_source":1,"stop_loss":"50000","take_profit":null,"status":"正常","distance_pct":"16.67"})");
  EXPECT_EQ(rows[1]["distance_pct"], "14.29");  // (4 − 3.5) ÷ 3.5 = 0.142857142857…
  EXPECT_EQ(rows[1]["status"], "正常");
  // Account 3 matches tsla, but its price text is unreadable: the row keeps the source id, has no
  // price and is marked 无价格.
  EXPECT_EQ(rows[2]["price"], nullptr);
  EXPECT_EQ(rows[2]["price_source"], 3);
  EXPECT_EQ(rows[2]["status"], "无价格");
  // X appears in no account name, so no source is recorded.
  EXPECT_EQ(rows[3]["price_source"], nullptr);
}

TEST(StopCheck, DistancesAreCutAtTenPlacesBeforeTheyAreCompared) {
  // (100 − 95.0000000001) ÷ 100 = 0.049999999999: cut to 0.0499999999, so 4.99999999 % ≤ 4.99999999.
  const auto rows = checkStops({}, dec("4.99999999"), {position("A", "95.0000000001", std::nullopt)},
                               {{"A", dec("100")}});
  // A distance exactly at the band counts as near the stop, while the shown distance is rounded to
  // 5.
  EXPECT_EQ(rows[0]["status"], "接近止损");
  EXPECT_EQ(rows[0]["distance_pct"], "5");
  // A band one digit shorter, 4.9999999, lies below the cut distance 4.99999999, so the same
  // position is 正常.
  EXPECT_EQ(checkStops({}, dec("4.9999999"), {position("A", "95.0000000001", std::nullopt)}, {{"A", dec("100")}})[0]
                ["status"],
            "正常");
}

TEST(StopCheck, LimitsThatAreNoNumbersCountAsAbsentButStayInTheRow) {
  // The padded stop is still read as 90, giving (100 − 90) ÷ 100 = 10 %. The wordy target is kept
  // verbatim in the row but takes no part in the status.
  const auto rows = checkStops({}, dec("5"), {position("A", " 90 ", "不知道")}, {{"A", dec("100")}});
  EXPECT_EQ(rows[0]["stop_loss"], " 90 ");
  EXPECT_EQ(rows[0]["take_profit"], "不知道");
  EXPECT_EQ(rows[0]["distance_pct"], "10");
  EXPECT_EQ(rows[0]["status"], "正常");
}

TEST(StopCheck, RefusesANegativeBandEvenWithoutPositions) {
  // The band is checked before any position, so an empty list still throws; a band of 0 is
  // accepted and gives an empty array.
  EXPECT_THROW(checkStops({}, dec("-0.01"), {}, {}), McpArgError);
  EXPECT_EQ(checkStops({}, dec("0"), {}, {}).dump(), "[]");
}

TEST(StopCheck, FoldCaseLowersTheLettersNamesHold) {
  // Latin, fullwidth, accented, Greek and Cyrillic capitals are lowered; Han characters and digits
  // are left as they are.
  EXPECT_EQ(foldCase("AbC ＢＴＣ Éa ΔΣ ДЖ Ё 茅台 600519"), "abc ｂｔｃ éa δσ дж ё 茅台 600519");
}

}  // namespace
}  // namespace vellumar::mcp
