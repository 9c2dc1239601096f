/*
 * Renders the trade-log part of the snapshot and the statistics under it. tradesInWindow keeps the
 * trades dated from the window start on, newest first; renderTradeLog tables at most kTradeLogRows
 * of them, while tradeStats and stopLossCounts always read the whole window. At mask level l0 the
 * table gains a reason/review column and emotions appear as written; at any other level emotions
 * outside kStandardEmotions read "其他" in both the table and the distribution. Amounts always go
 * through the Masker.
 */
#include "features/snapshot/domain/trade_log.h"

#include <algorithm>
#include <map>

#include "core/money/decimal.h"
#include "core/utils/month.h"
#include "core/utils/text.h"
#include "features/snapshot/domain/snapshot_numbers.h"

namespace vellumar {

namespace {

// Notes longer than this many UTF-16 units are cut to it and end in "…".
constexpr std::size_t kNoteCut = 40;

bool isStandardEmotion(const std::string& emotion) {
  return std::any_of(std::begin(kStandardEmotions), std::end(kStandardEmotions),
                     [&](const char* e) { return emotion == e; });
}

// The trimmed emotion (or "其他" for an uncommon one when masked); none when blank.
std::optional<std::string> emotionOf(const SnapshotTrade& t, bool mask) {
  auto e = text::trimOrNone(t.emotion);
  // When masked, any non-standard emotion falls into one bucket, so the output shows only standard
  // emotions or 其他; a blank or missing emotion stays none.
  if (e && mask && !isStandardEmotion(*e)) return std::string("其他");
  return e;
}

bool earlier(const SnapshotTrade& a, const SnapshotTrade& b) {
  if (a.tradeDate != b.tradeDate) return a.tradeDate < b.tradeDate;
  // Equal dates fall back to the id, so the order is total and repeatable.
  return a.id < b.id;
}

std::string planCell(const SnapshotTrade& t) {
  std::vector<std::string> parts;
  // Blank plan values are skipped; with both set the cell reads "止损 x · 止盈 y", with neither it is
  // a dash.
  if (t.stopLoss && !text::trim(*t.stopLoss).empty()) parts.push_back("止损 " + trimDecimal(*t.stopLoss));
  if (t.takeProfit && !text::trim(*t.takeProfit).empty()) parts.push_back("止盈 " + trimDecimal(*t.takeProfit));
  return parts.empty() ? std::string(kDash) : text::join(parts, " · ");
}

std::string noteCell(const SnapshotTrade& t) {
  // A buy shows its reason, a sell its review.
  const auto note = text::trimOrNone(t.side == TradeSide::buy ? t.reason : t.review);
  if (!note) return kDash;
  if (text::utf16Length(*note) > kNoteCut) return text::utf16Cut(*note, kNoteCut) + "…";
  return *note;
}

std::string followedCell(const std::optional<bool>& followed) {
  if (!followed) return kDash;
  return *followed ? "✓" : "✗";
}

}  // namespace

// With a 12-month window, now = 2025-03-15 gives a start of 2024-04-01: the current month plus the
// eleven before it.
DateTime tradeWindowStart(const DateTime& now) { return addMonths(monthStart(now), -(kTradeWindowMonths - 1)); }

std::vector<SnapshotTrade> tradesInWindow(const std::vector<SnapshotTrade>& trades, const DateTime& now) {
  const DateTime start = tradeWindowStart(now);
  std::vector<SnapshotTrade> out;
  std::copy_if(trades.begin(), trades.end(), std::back_inserter(out),
               [&](const SnapshotTrade& t) { return t.tradeDate >= start; });
  // Reversing the arguments of earlier sorts newest first.
  std::sort(out.begin(), out.end(), [](const SnapshotTrade& a, const SnapshotTrade& b) { return earlier(b, a); });
  return out;
}

std::pair<int64_t, int64_t> stopLossCounts(const std::vector<SnapshotTrade>& window) {
  std::map<std::string, std::vector<const SnapshotTrade*>> buys;
  // Buys are grouped by market name and symbol, so the same symbol on two markets stays apart.
  for (const auto& t : window)
    if (t.side == TradeSide::buy) buys[std::string(enums::name(t.market)) + "|" + t.symbol].push_back(&t);
  for (auto& [key, list] : buys)
    std::sort(list.begin(), list.end(), [](const SnapshotTrade* a, const SnapshotTrade* b) { return earlier(*a, *b); });
  int64_t withStop = 0;
  int64_t hits = 0;
  for (const auto& sell : window) {
    if (sell.side != TradeSide::sell) continue;
    const auto group = buys.find(std::string(enums::name(sell.market)) + "|" + sell.symbol);
    if (group == buys.end()) continue;
    const SnapshotTrade* reference = nullptr;
    // Each list is sorted oldest first, so the last match is the latest buy on or before the
    // sell's date; later buys are ignored.
    for (const SnapshotTrade* b : group->second)
      if (b->tradeDate <= sell.tradeDate) reference = b;
    if (!reference || !reference->stopLoss) continue;
    const auto stop = Decimal::parseTrimmed(*reference->stopLoss);
    const auto price = Decimal::parseTrimmed(sell.price);
    // A sell counts only when that buy had a stop loss and both the stop and the sell price parse
    // as decimals.
    if (!stop || !price) continue;
    ++withStop;
    // A price equal to the stop also counts as a hit.
    if (*price <= *stop) ++hits;
  }
  return {withStop, hits};
}

TradeStats tradeStats(const std::vector<SnapshotTrade>& window, bool maskEmotions) {
  TradeStats s;
  std::vector<int64_t> followedPnl;
  std::vector<int64_t> notFollowedPnl;
  std::vector<std::string> emotionOrder;
  std::map<std::string, std::pair<int64_t, std::vector<int64_t>>> emotions;
  for (const auto& t : window) {
    if (t.linkedToAdvice) ++s.linkedToAdvice;
    // Every trade that is not a sell counts as a buy, which is how buys is later derived as window
    // size minus sells.
    if (t.side != TradeSide::sell) {
      if (t.followedPlan) {
        ++s.buysPlanSet;
        if (*t.followedPlan) ++s.buysFollowed;
      }
      continue;
    }
    ++s.sells;
    if (t.followedPlan) {
      ++s.sellsReviewed;
      if (*t.followedPlan) ++s.sellsFollowed;
      // Only reviewed sells with a realized PnL enter the two averages; reviewed sells without one
      // still count toward the rate.
      if (t.realizedPnlMinor) (*t.followedPlan ? followedPnl : notFollowedPnl).push_back(*t.realizedPnlMinor);
    }
    if (const auto e = emotionOf(t, maskEmotions)) {
      auto [it, added] = emotions.try_emplace(*e);
      // emotionOrder records first appearance; the sort below then orders by sell count,
      // descending, and breaks ties by UTF-16 text order.
      if (added) emotionOrder.push_back(*e);
      ++it->second.first;
      if (t.realizedPnlMinor) it->second.second.push_back(*t.realizedPnlMinor);
    }
  }
  s.buys = static_cast<int64_t>(window.size()) - s.sells;
  s.avgPnlFollowedMinor = roundedMean(followedPnl);
  s.avgPnlNotFollowedMinor = roundedMean(notFollowedPnl);
  for (const std::string& e : emotionOrder) {
    const auto& [count, pnls] = emotions.at(e);
    s.emotions.push_back({e, count, roundedMean(pnls)});
  }
  std::stable_sort(s.emotions.begin(), s.emotions.end(), [](const EmotionStat& a, const EmotionStat& b) {
    if (a.sells != b.sells) return a.sells > b.sells;
    return text::lessUtf16(a.emotion, b.emotion);
  });
  std::tie(s.sellsWithStop, s.stopHits) = stopLossCounts(window);
  return s;
}

std::string renderTradeLog(const SnapshotInput& input, Masker& masker) {
  std::string out = "\n**近 12 个月交易日志**\n\n";
  const auto window = tradesInWindow(input.trades, input.generatedAt);
  // An empty window prints "无" and no summary.
  if (window.empty()) return out + "无\n";
  const bool l0 = masker.level() == MaskLevel::l0;

  std::vector<std::string> headers{"日期", "买 / 卖", "标的", "金额", "计划止损 / 止盈", "按计划", "情绪"};
  if (l0) headers.push_back("理由 / 复盘");
  std::vector<std::vector<std::string>> rows;
  // The table stops at kTradeLogRows rows; the note and the summary below still count the whole
  // window.
  for (std::size_t i = 0; i < window.size() && i < kTradeLogRows; ++i) {
    const SnapshotTrade& t = window[i];
    std::vector<std::string> cells{formatDate(t.tradeDate.toLocal()),
                                   t.side == TradeSide::buy ? "买" : "卖",
                                   t.name + "（" + t.symbol + "）",
                                   masker.amount(t.amountMinor),
                                   planCell(t),
                                   followedCell(t.followedPlan),
                                   emotionOf(t, !l0).value_or(kDash)};
    if (l0) cells.push_back(noteCell(t));
    rows.push_back(std::move(cells));
  }
  out += markdownTable(headers, rows, {3});
  if (window.size() > kTradeLogRows)
    out += "\n（仅列最近 " + std::to_string(kTradeLogRows) + " 笔，共 " + std::to_string(window.size()) + " 笔）\n";

  // Same masking as the table, so the emotion distribution shows the same labels.
  const TradeStats s = tradeStats(window, !l0);
  out += "\n- 汇总：近 " + std::to_string(kTradeWindowMonths) + " 个月共 " + std::to_string(window.size()) + " 笔（买 " +
         std::to_string(s.buys) + " · 卖 " + std::to_string(s.sells) + "）；卖出按计划执行率 " +
         percent(s.sellsFollowed, s.sellsReviewed) + "（" + std::to_string(s.sellsFollowed) + "/" +
         std::to_string(s.sellsReviewed) + "，未复盘不计）；买入按计划 " + std::to_string(s.buysFollowed) +
         " / 已设置 " + std::to_string(s.buysPlanSet) + " 笔；关联 AI 建议 " + std::to_string(s.linkedToAdvice) +
         " 笔；卖出价 ≤ 止损价 " + std::to_string(s.stopHits) + " 笔（有止损计划的卖出共 " +
         std::to_string(s.sellsWithStop) + " 笔，其中可能含止盈卖出）\n";

  std::vector<std::string> averages;
  if (s.avgPnlFollowedMinor) averages.push_back("按计划卖出平均已实现盈亏 " + masker.signedAmount(*s.avgPnlFollowedMinor));
  if (s.avgPnlNotFollowedMinor) averages.push_back("未按计划 " + masker.signedAmount(*s.avgPnlNotFollowedMinor));
  // The averages line appears only when at least one average exists.
  if (!averages.empty()) out += "- " + text::join(averages, "，") + "\n";

  if (!s.emotions.empty()) {
    std::vector<std::string> entries;
    for (const EmotionStat& e : s.emotions)
      entries.push_back(e.emotion + " " + std::to_string(e.sells) + " 笔（平均已实现盈亏 " +
                        (e.avgPnlMinor ? masker.signedAmount(*e.avgPnlMinor) : std::string(kDash)) + "）");
    out += "- 情绪分布（按笔数）：" + text::join(entries, "；") + "\n";
  }
  return out;
}

}  // namespace vellumar
