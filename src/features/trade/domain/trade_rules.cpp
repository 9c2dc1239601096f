#include "features/trade/domain/trade_rules.h"

#include "core/money/currency_code.h"
#include "core/money/decimal.h"
#include "core/money/minor_units.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

bool blank(const std::string& s) { return text::trim(s, true).empty(); }

std::optional<Decimal> decimalOf(const std::string& s) { return Decimal::parse(text::trim(s, true)); }

}  // namespace

std::optional<TradeRuleBreak> tradeValuesError(const TradeValues& v, const TradeRuleWords& w) {
  auto broken = [](std::optional<TradeField> field, const std::string& message) {
    return std::optional<TradeRuleBreak>(TradeRuleBreak{field, message});
  };
  const bool noQuantity = blank(v.quantity), noPrice = blank(v.price);
  if (noQuantity != noPrice) return broken(TradeField::quantity, w.quantityPriceUnpaired);
  if (!noQuantity) {
    const auto quantity = decimalOf(v.quantity);
    if (!quantity || quantity->sign() <= 0) return broken(TradeField::quantity, w.quantityNotPositive);
    const auto price = decimalOf(v.price);
    if (!price || price->sign() < 0) return broken(TradeField::price, w.priceNegative);
  }
  if (v.feeMinor < 0) return broken(TradeField::fee, w.feeNegative);
  if (!amountWithinBound(v.feeMinor)) return broken(TradeField::fee, kAmountOutOfRange);
  if (v.plannedHoldDays && *v.plannedHoldDays <= 0) return broken(TradeField::holdDays, w.holdDaysNotPositive);
  if (blank(v.channel)) return broken(TradeField::channel, w.channelBlank);
  if (blank(v.symbol)) return broken(TradeField::symbol, w.symbolBlank);
  if (blank(v.name)) return broken(TradeField::name, w.nameBlank);
  if (v.stopLoss && !blank(*v.stopLoss) && !decimalOf(*v.stopLoss)) return broken(TradeField::stopLoss, w.stopLossNotNumber);
  if (v.takeProfit && !blank(*v.takeProfit) && !decimalOf(*v.takeProfit))
    return broken(TradeField::takeProfit, w.takeProfitNotNumber);
  if (v.amountMinor < 0) return broken(TradeField::amount, w.amountNegative);
  if (!amountWithinBound(v.amountMinor)) return broken(TradeField::amount, kAmountOutOfRange);
  if (v.realizedPnlMinor && !amountWithinBound(*v.realizedPnlMinor)) return broken(TradeField::realizedPnl, kAmountOutOfRange);
  if (!normalizeCurrencyCode(v.currency)) return broken(std::nullopt, kCurrencyCodeMessage);
  return std::nullopt;
}

}  // namespace vellumar
