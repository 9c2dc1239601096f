/*
 * Works out a ledger's open positions from its trades. positionsOf groups the trades by market and
 * symbol, takes each group's latest buy for the name and the plan, and asks openSize whether the
 * group is still open and at what size. The groups come out of a std::map in key order, so the
 * final sort by market index and symbol is what sets the order callers see.
 */
#include "features/trade/domain/trade_position.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "core/utils/text.h"

namespace vellumar {

namespace {

// A quantity of only whitespace counts as blank, just like an empty one.
bool blankQuantity(const TradeRecord& t) { return text::trim(t.quantity).empty(); }

// A buy adds to the position, a sell takes away.
Decimal bySide(const TradeRecord& t, const Decimal& v) { return t.side == TradeSide::buy ? v : -v; }

// Whether the group is open and, when it counts by quantity, the net quantity.
std::optional<std::optional<Decimal>> openSize(const std::vector<const TradeRecord*>& group) {
  // One blank quantity makes the whole group count by amount. The outer optional says open or
  // closed, and the inner one is empty for an open group that counts by amount.
  if (std::any_of(group.begin(), group.end(), [](const TradeRecord* t) { return blankQuantity(*t); })) {
    // Exact: a sum of many int64 amounts never wraps.
    Decimal net;
    for (const TradeRecord* t : group) net += bySide(*t, Decimal::fromInt(t->amountMinor));
    // Open from one minor unit on: a buy of 1000 and a sell of 1000 net 0 and the group is closed;
    // a sell of 999 leaves 1, so it is open with no quantity.
    if (net >= Decimal::fromInt(1)) return std::optional<Decimal>{};
    return std::nullopt;
  }
  Decimal net;
  // An unreadable quantity adds 0. For example, buys of 10 and 2.5 and a sell of 6.5 net 6, so the
  // group is open with quantity 6.
  for (const TradeRecord* t : group) net += bySide(*t, Decimal::parseTrimmed(t->quantity).value_or(Decimal()));
  if (net.sign() > 0) return std::optional<Decimal>{net};
  return std::nullopt;
}

}  // namespace

std::vector<TradePosition> positionsOf(const std::vector<TradeRecord>& trades) {
  std::map<std::string, std::vector<const TradeRecord*>> groups;
  // The key is the market's name, '|' and the symbol as stored, so any difference in the symbol's
  // case or spacing splits groups.
  for (const TradeRecord& t : trades) groups[std::string(enums::name(t.market)) + "|" + t.symbol].push_back(&t);

  std::vector<TradePosition> out;
  for (const auto& [key, group] : groups) {
    const TradeRecord* latestBuy = nullptr;
    for (const TradeRecord* t : group) {
      if (t->side != TradeSide::buy) continue;
      // When two buys share a trade date, the higher id wins.
      if (!latestBuy || std::tie(t->tradeDate, t->id) > std::tie(latestBuy->tradeDate, latestBuy->id)) latestBuy = t;
    }
    // A group of sells only is dropped before its sums are looked at.
    if (!latestBuy) continue;
    const auto size = openSize(group);
    if (!size) continue;
    out.push_back(TradePosition{latestBuy->market, latestBuy->symbol, latestBuy->name, *size, latestBuy->stopLoss,
                                latestBuy->takeProfit, latestBuy->watch});
  }
  std::sort(out.begin(), out.end(), [](const TradePosition& a, const TradePosition& b) {
    if (a.market != b.market) return enums::index(a.market) < enums::index(b.market);
    return text::lessUtf16(a.symbol, b.symbol);
  });
  return out;
}

}  // namespace vellumar
