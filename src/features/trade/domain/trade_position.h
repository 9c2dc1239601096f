#pragma once
// Open positions, derived from a ledger's trades whenever they are needed; nothing stores them.
//
//   std::vector<TradePosition> open = positionsOf(tradeRepository.listAll(ledgerId));
//   if (open[0].quantity) show(open[0].quantity->toString());   // "6", "3.75"
//   else show("—");                                             // size known only by amount
//
// Trades are grouped by market and symbol exactly as stored ("AAPL" and "aapl" are two groups).
// A group counts by quantity, unless some trade of it has a blank quantity: then it counts by
// amount (buys minus sells in minor units, open from 1 minor unit on) and has no quantity.
// Name, stop-loss, take-profit and watch come from the group's latest buy (trade date, then id).
// No cost basis, average price or profit is worked out here.
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/investments.h"
#include "core/model/enums.h"
#include "core/money/decimal.h"

namespace vellumar {

struct TradePosition {
  TradeMarket market = TradeMarket::crypto;
  std::string symbol;
  std::string name;
  std::optional<Decimal> quantity;  // nothing when the group counts by amount
  std::optional<std::string> stopLoss;
  std::optional<std::string> takeProfit;
  bool watch = true;
  bool operator==(const TradePosition&) const = default;
};

// The open positions of the trades, by market (declaration order), then symbol (UTF-16 code
// units). A quantity text that is not a number counts as 0. A group without a buy yields nothing,
// whatever its sums: it has nobody to take a name or a plan from.
std::vector<TradePosition> positionsOf(const std::vector<TradeRecord>& trades);

}  // namespace vellumar
