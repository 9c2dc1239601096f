#pragma once
// What one agent trade does to the accounts it is linked to, worked out exactly and without the
// database: its amount in CNY hundredths, the cash account's change, and the position account's
// new quantity, average cost and balance, with the realised profit of a sale.
//
//   TradeLink link = computeTradeLink({.side = TradeSide::buy, .quantity = q, .price = p, .feeMinor = 500,
//                                      .currency = "CNY", .rate = Decimal::fromInt(1)},
//                                     TradeLinkAccount{"CNY"}, TradeLinkAccount{"CNY", "100", "10"});
//   link.cashDeltaMinor;      // −(q × p in hundredths) − 500
//   link.positionCostPrice;   // the weighted average, 8 places at most, fee left out
//
// Refusals are ArgumentErrors: the cash account's currency is checked before the position's, and a
// sale larger than the holding or a purchase that leaves no positive quantity is refused.
#include <cstdint>
#include <optional>
#include <string>

#include "core/model/enums.h"
#include "core/money/decimal.h"

namespace vellumar::mcp {

inline constexpr const char* kCashCurrencyMismatch = "现金账户币种与交易币种不一致";
inline constexpr const char* kPositionCurrencyMismatch = "持仓账户币种与交易币种不一致";
inline constexpr const char* kSellExceedsHolding = "卖出数量超过持仓";
inline constexpr const char* kBuyLeavesNoHolding = "持仓数量异常：买入后数量不为正，请先修正持仓账户的数量";

// What the calculation sees of a linked account. The cash account's view carries only the currency.
struct TradeLinkAccount {
  std::string currency;                    // trimmed, upper-case
  std::optional<std::string> quantity;     // as stored
  std::optional<std::string> costPrice;    // as stored
};

struct TradeLinkInput {
  TradeSide side = TradeSide::buy;
  Decimal quantity;      // > 0
  Decimal price;         // >= 0
  int64_t feeMinor = 0;  // hundredths of the trade currency, >= 0
  std::string currency;  // normalised code
  Decimal rate;          // CNY per unit of the trade currency
};

struct TradeLink {
  int64_t amountMinor = 0;                       // quantity × price in CNY hundredths
  std::optional<int64_t> cashDeltaMinor;         // in hundredths of the trade currency
  std::optional<std::string> positionQuantity;   // plain decimal text
  std::optional<std::string> positionCostPrice;  // after a sale: the stored text, unchanged
  std::optional<int64_t> positionBalanceMinor;   // new quantity × trade price
  std::optional<int64_t> realizedPnlMinor;       // a sale's profit in CNY hundredths, fee deducted
  bool operator==(const TradeLink&) const = default;
};

// Pure: reads no database and no clock. Hundredths that leave the int64 range are refused with
// "金额超出范围" rather than clamped.
TradeLink computeTradeLink(const TradeLinkInput& trade, const std::optional<TradeLinkAccount>& cash,
                           const std::optional<TradeLinkAccount>& position);

}  // namespace vellumar::mcp
