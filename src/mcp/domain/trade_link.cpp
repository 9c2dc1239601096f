#include "mcp/domain/trade_link.h"

#include "core/errors.h"
#include "core/money/minor_units.h"

namespace vellumar::mcp {

namespace {

// Made at first use, not when the library loads: a process that loads this code and never gets
// here (most server sessions) then never touches the decimal library.
const Decimal& hundred() {
  static const Decimal value = Decimal::fromInt(100);
  return value;
}

// Hundredths of a value, half away from zero. A value a draft could not carry is refused: a
// clamped amount would be stored as if it were true.
int64_t minorOf(const Decimal& value) {
  const Decimal rounded = (value * hundred()).round(0);
  if (rounded > Decimal::fromInt(kMaxAmountMinor) || rounded < Decimal::fromInt(-kMaxAmountMinor))
    throwAmountOutOfRange();
  return rounded.toInt64Clamped();
}

// A stored quantity or cost: trimmed and read; missing, blank or unreadable text counts as 0.
Decimal storedDecimal(const std::optional<std::string>& text) {
  if (!text) return Decimal();
  return Decimal::parseTrimmed(*text).value_or(Decimal());
}

}  // namespace

TradeLink computeTradeLink(const TradeLinkInput& trade, const std::optional<TradeLinkAccount>& cash,
                           const std::optional<TradeLinkAccount>& position) {
  const bool buy = trade.side == TradeSide::buy;
  const Decimal gross = trade.quantity * trade.price;
  TradeLink link;
  link.amountMinor = minorOf(gross * trade.rate);

  if (cash) {
    if (cash->currency != trade.currency) throw ArgumentError(kCashCurrencyMismatch);
    // Rounded once in the trade currency, before the fee.
    const int64_t grossMinor = minorOf(gross);
    link.cashDeltaMinor = buy ? subMinor(negateMinor(grossMinor), trade.feeMinor) : subMinor(grossMinor, trade.feeMinor);
  }
  if (!position) return link;
  if (position->currency != trade.currency) throw ArgumentError(kPositionCurrencyMismatch);

  const Decimal oldQuantity = storedDecimal(position->quantity);
  const Decimal oldCost = storedDecimal(position->costPrice);
  Decimal newQuantity;
  if (buy) {
    newQuantity = oldQuantity + trade.quantity;
    // Only a negative stored quantity gets here; an average over nothing (or less) means nothing.
    if (newQuantity.sign() <= 0) throw ArgumentError(kBuyLeavesNoHolding);
    const Decimal average = (oldQuantity * oldCost + trade.quantity * trade.price) / newQuantity;
    link.positionCostPrice = average.round(8).toString();
  } else {
    if (trade.quantity > oldQuantity) throw ArgumentError(kSellExceedsHolding);
    newQuantity = oldQuantity - trade.quantity;
    const Decimal fee = Decimal::fromScaled(trade.feeMinor, 2);
    link.realizedPnlMinor = minorOf((trade.price - oldCost) * trade.quantity * trade.rate - fee * trade.rate);
    link.positionCostPrice = position->costPrice;  // a sale leaves the average cost where it was
  }
  link.positionQuantity = newQuantity.toString();
  link.positionBalanceMinor = minorOf(newQuantity * trade.price);
  return link;
}

}  // namespace vellumar::mcp
