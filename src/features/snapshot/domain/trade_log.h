#pragma once
// The trade log of the snapshot (end of section 6): the newest 30 trades of the last 12 months,
// plan discipline, stop-loss behaviour, links to advice items and the emotions of the sells.
//
//   auto window = tradesInWindow(input.trades, input.generatedAt);   // newest first
//   TradeStats s = tradeStats(window, /*maskEmotions=*/true);
//   std::string block = renderTradeLog(input, masker);               // starts with "\n", lines end "\n"
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/snapshot/domain/masking.h"
#include "features/snapshot/domain/snapshot_input.h"

namespace vellumar {

// The most trades the table lists, and the window in months (the current one included).
inline constexpr std::size_t kTradeLogRows = 30;
inline constexpr int kTradeWindowMonths = 12;
// Emotions shown as they are below l0; any other text is shown and counted as "其他".
inline constexpr const char* kStandardEmotions[] = {"冷静", "恐惧", "贪婪", "冲动", "犹豫"};

struct EmotionStat {
  std::string emotion;                  // trimmed (or "其他" when masked)
  int64_t sells = 0;                    // sells with this emotion
  std::optional<int64_t> avgPnlMinor;   // mean realised P&L of those that have one, rounded
  bool operator==(const EmotionStat&) const = default;
};

struct TradeStats {
  int64_t buys = 0;           // trades of the window that are not sells
  int64_t sells = 0;
  int64_t sellsReviewed = 0;  // sells whose followedPlan is recorded
  int64_t sellsFollowed = 0;  // sells that followed the plan
  int64_t buysPlanSet = 0;    // buys whose followedPlan is recorded
  int64_t buysFollowed = 0;
  // Mean realised P&L (rounded half away from zero) of the sells that followed / did not follow
  // the plan and have one; none when there is no such sell.
  std::optional<int64_t> avgPnlFollowedMinor;
  std::optional<int64_t> avgPnlNotFollowedMinor;
  // Sells with an emotion, grouped; by count descending, then emotion in UTF-16 order.
  std::vector<EmotionStat> emotions;
  // Sells priced at or below the stop-loss of their reference buy (the latest buy of the same
  // market and symbol on or before the sell, by date then id), and the sells whose reference buy
  // has a stop-loss at all (both prices must read as decimals).
  int64_t stopHits = 0;
  int64_t sellsWithStop = 0;
  // Trades of the window linked to an advice action item.
  int64_t linkedToAdvice = 0;
  bool operator==(const TradeStats&) const = default;
};

// The window's first instant: the first day (local midnight) of the month 11 months before now's.
DateTime tradeWindowStart(const DateTime& now);

// The trades on or after tradeWindowStart(now), by trade date descending, then id descending.
std::vector<SnapshotTrade> tradesInWindow(const std::vector<SnapshotTrade>& trades, const DateTime& now);

TradeStats tradeStats(const std::vector<SnapshotTrade>& window, bool maskEmotions);

// (sellsWithStop, stopHits) of the sells among the window.
std::pair<int64_t, int64_t> stopLossCounts(const std::vector<SnapshotTrade>& window);

std::string renderTradeLog(const SnapshotInput& input, Masker& masker);

}  // namespace vellumar
