/*
 * Checks the trade log block: trades stored in a fixture ledger are gathered into a SnapshotInput,
 * filtered to the twelve months before generatedAt, listed newest first up to 30 rows, and summed
 * into plan-adherence, stop-loss and emotion statistics. Masking removes the notes column, folds
 * some emotions into 其他 and buckets amounts at l2. tradesInWindow feeds both stopLossCounts and
 * tradeStats, so the helpers can be tested without rendering.
 */
#include "features/snapshot/domain/trade_log.h"

#include <gtest/gtest.h>

#include "features/snapshot/snapshot_fixture.h"

namespace vellumar {
namespace {

// Trades stored through the trade store of a fixture ledger (now: 2025-03-15 10:00).
class TradeLogTest : public testing::SnapshotLedgerTest {
 protected:
  // Gathers again on every call, so text edits made with setTexts are included, and uses a fresh
  // Masker each time.
  std::string log(MaskLevel level) {
    const SnapshotInput input = gather();
    Masker m(level);
    return renderTradeLog(input, m);
  }
  // Writes all three columns of the stored row at once, so any argument left as nullopt clears
  // that column.
  void setTexts(int64_t id, std::optional<std::string> reason, std::optional<std::string> review,
                std::optional<std::string> takeProfit = std::nullopt) {
    db->run("UPDATE trades SET reason = ?, review = ?, take_profit = ? WHERE id = ?", reason, review, takeProfit, id);
  }
};

// Every expected log starts with this heading.
const char* kHeading = "\n**近 12 个月交易日志**\n\n";

TEST_F(TradeLogTest, NoTradeInTheWindow) {
  addTrade(TradeSide::buy, DateTime::local(2024, 3, 31, 23, 59), "600000", "10");  // a day too early
  EXPECT_EQ(log(MaskLevel::l0), std::string(kHeading) + "无\n");
}

// Stop and target prices are printed in short form (9.50 becomes 9.5) and emotions are trimmed. A
// 41-character review is cut to 40 characters plus "…", while exactly 40 stays whole. The averages
// follow from 20001 for the sell made to plan and -5000 for the other one: +200.01 and -50.00.
TEST_F(TradeLogTest, TheWholeBlock) {
  const int64_t buy = addTrade(TradeSide::buy, DateTime::local(2024, 4, 1, 0, 0), "600000", "10", "9.50", true,
                               " 冷静 ");  // the first day of the window
  setTexts(buy, "突破买入", std::nullopt, "12.00");
  // Sold exactly at the stop-loss: a hit.
  const int64_t sell = addTrade(TradeSide::sell, DateTime::local(2025, 2, 1, 10, 0), "600000", "9.5", std::nullopt,
                                false, "懊恼", -5000);
  setTexts(sell, std::nullopt, std::string(41, 'x'));
  const int64_t other = addTrade(TradeSide::sell, DateTime::local(2025, 3, 1, 10, 0), "000001", "20", std::nullopt,
                                 true, "贪婪", 20001);
  setTexts(other, std::nullopt, std::string(40, 'y'));
  EXPECT_EQ(log(MaskLevel::l0),
            std::string(kHeading) +
                "| 日期 | 买 / 卖 | 标的 | 金额 | 计划止损 / 止盈 | 按计划 | 情绪 | 理由 / 复盘 |\n"
                "|---|---|---|---:|---|---|---|---|\n"
                "| 2025-03-01 | 卖 | 标的000001（000001） | 100.00 | — | ✓ | 贪婪 | " + std::string(40, 'y') + " |\n"
                "| 2025-02-01 | 卖 | 标的600000（600000） | 100.00 | — | ✗ | 懊恼 | " + std::string(40, 'x') + "… |\n"
                "| 2024-04-01 | 买 | 标的600000（600000） | 100.00 | 止损 9.5 · 止盈 12 | ✓ | 冷静 | 突破买入 |\n"
                "\n"
                "- 汇总：近 12 个月共 3 笔（买 1 · 卖 2）；卖出按计划执行率 50.0%（1/2，未复盘不计）；买入按计划 1 / 已设置 1 笔；关联 AI 建议 0 笔；卖出价 ≤ 止损价 1 笔（有止损计划的卖出共 1 笔，其中可能含止盈卖出）\n"
                "- 按计划卖出平均已实现盈亏 +200.01，未按计划 -50.00\n"
                "- 情绪分布（按笔数）：懊恼 1 笔（平均已实现盈亏 -50.00）；贪婪 1 笔（平均已实现盈亏 +200.01）\n");
  // Below l0: no notes column, and the uncommon emotion is "其他" in the table and the counts.
  const std::string l1 = log(MaskLevel::l1);
  EXPECT_EQ(l1.find("理由 / 复盘"), std::string::npos);
  // At l1, 懊恼 becomes 其他 and 贪婪 is kept.
  EXPECT_NE(l1.find("| 2025-02-01 | 卖 | 标的600000（600000） | 100.00 | — | ✗ | 其他 |\n"), std::string::npos) << l1;
  EXPECT_NE(l1.find("情绪分布（按笔数）：其他 1 笔"), std::string::npos);
  const std::string l2 = log(MaskLevel::l2);
  // At l2, both averages are bucketed, and the negative one takes the 负 prefix.
  EXPECT_NE(l2.find("按计划卖出平均已实现盈亏 1万以下，未按计划 负1万以下"), std::string::npos) << l2;
}

// Thirty-one buys on 1 to 31 January: only the thirty newest are listed, a note gives the total,
// and with no sells the rate is the dash over 0/0.
TEST_F(TradeLogTest, ThirtyOneTradesShowThirty) {
  for (int i = 0; i < 31; ++i) addTrade(TradeSide::buy, DateTime::local(2025, 1, 1 + i, 9, 0), "600000", "10");
  const std::string text = log(MaskLevel::l1);
  std::size_t rows = 0;
  // Each row has one date cell starting with "| 2025-", so counting those occurrences counts the
  // rows.
  for (std::size_t at = text.find("| 2025-"); at != std::string::npos; at = text.find("| 2025-", at + 1)) ++rows;
  EXPECT_EQ(rows, 30u);
  EXPECT_EQ(text.find("| 2025-01-01 |"), std::string::npos);  // the oldest is left out
  EXPECT_NE(text.find("|\n\n（仅列最近 30 笔，共 31 笔）\n\n- 汇总：近 12 个月共 31 笔（买 31 · 卖 0）；卖出按计划执行率 —（0/0，未复盘不计）"),
            std::string::npos)
      << text;
}

// Each sell is referenced to the latest buy of the same symbol on or before its day. A's 8.5 and
// 9.01 sells both use the stop of 9 and only the first one hits. A sell that comes before any buy,
// a buy without a stop and an unparsable stop all leave the sell outside both counts, which gives
// {2, 1}.
TEST_F(TradeLogTest, StopLossReferenceBuys) {
  const DateTime day = DateTime::local(2025, 2, 3, 10, 0);
  // Two buys on the same day: the higher id is the reference.
  addTrade(TradeSide::buy, day, "A", "10", "8");
  addTrade(TradeSide::buy, day, "A", "10", "9");
  addTrade(TradeSide::sell, day, "A", "8.5");                                  // 8.5 ≤ 9: hit
  addTrade(TradeSide::sell, DateTime::local(2025, 2, 2), "A", "1");            // before any buy: neither
  addTrade(TradeSide::buy, day, "B", "10");                                     // no stop-loss
  addTrade(TradeSide::sell, DateTime::local(2025, 2, 4), "B", "1");            // neither
  addTrade(TradeSide::buy, day, "C", "10", "abc");                              // not a number
  addTrade(TradeSide::sell, DateTime::local(2025, 2, 4), "C", "1");            // neither
  addTrade(TradeSide::sell, DateTime::local(2025, 2, 5), "A", "9.01");         // with stop, no hit
  const SnapshotInput input = gather();
  const auto window = tradesInWindow(input.trades, input.generatedAt);
  EXPECT_EQ(stopLossCounts(window), (std::pair<int64_t, int64_t>{2, 1}));
  const TradeStats s = tradeStats(window, true);
  EXPECT_EQ(s.sells, 5);
  EXPECT_EQ(s.buys, 4);
  EXPECT_EQ(s.sellsWithStop, 2);
  EXPECT_EQ(s.stopHits, 1);
}

// Only sells count, and a blank emotion is skipped. The average uses only trades that have a
// profit or loss: 犹豫 gives (100 + 201)/2 = 150.5, which rounds to 151. With masking on, 烦躁 and 懊恼
// fold into 其他 with a count of 2, averaging just the 1. In the unmasked list the emotion with no
// figures keeps an empty average.
TEST_F(TradeLogTest, EmotionStatistics) {
  const DateTime at = DateTime::local(2025, 3, 1, 9, 0);
  addTrade(TradeSide::sell, at, "A", "1", std::nullopt, std::nullopt, "犹豫", 100);
  addTrade(TradeSide::sell, at, "A", "1", std::nullopt, std::nullopt, "烦躁", 1);
  addTrade(TradeSide::sell, at, "A", "1", std::nullopt, std::nullopt, "懊恼", std::nullopt);
  addTrade(TradeSide::sell, at, "A", "1", std::nullopt, std::nullopt, "  ", 5);
  addTrade(TradeSide::sell, at, "A", "1", std::nullopt, std::nullopt, "犹豫", 201);
  addTrade(TradeSide::buy, at, "A", "1", std::nullopt, std::nullopt, "贪婪");  // buys do not count
  const SnapshotInput input = gather();
  const auto window = tradesInWindow(input.trades, input.generatedAt);
  const std::vector<EmotionStat> masked{{"其他", 2, 1}, {"犹豫", 2, 151}};
  EXPECT_EQ(tradeStats(window, true).emotions, masked);
  const std::vector<EmotionStat> plain{{"犹豫", 2, 151}, {"懊恼", 1, std::nullopt}, {"烦躁", 1, 1}};
  EXPECT_EQ(tradeStats(window, false).emotions, plain);
}

}  // namespace
}  // namespace vellumar
