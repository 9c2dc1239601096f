#include "features/trade/domain/trade_rules.h"

#include "core/money/currency_code.h"
#include "core/money/decimal.h"
#include "core/money/minor_units.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

bool blank(const std::string& s) { return text::trim(s, true).empty(); }

bool positiveDecimal(const std::string& s) {
  const auto value = Decimal::parse(text::trim(s, true));
  return value && value->sign() > 0;
}

// A plan price left out passes; a given one is a number above 0.
bool planPriceOk(const std::optional<std::string>& s) { return !s || blank(*s) || positiveDecimal(*s); }

}  // namespace

std::optional<TradeRuleBreak> tradeValuesError(const TradeValues& v) {
  using namespace trade_rule;
  auto broken = [](std::optional<TradeField> field, const std::string& message) {
    return std::optional<TradeRuleBreak>(TradeRuleBreak{field, message});
  };
  const bool noQuantity = blank(v.quantity), noPrice = blank(v.price);
  if (noQuantity != noPrice)
    return broken(noQuantity ? TradeField::quantity : TradeField::price, kQuantityPriceUnpaired);
  if (!noQuantity) {
    if (!positiveDecimal(v.quantity)) return broken(TradeField::quantity, kQuantityNotPositive);
    if (!positiveDecimal(v.price)) return broken(TradeField::price, kPriceNotPositive);
  }
  if (v.feeMinor < 0) return broken(TradeField::fee, kFeeNegative);
  if (!amountWithinBound(v.feeMinor)) return broken(TradeField::fee, kAmountOutOfRange);
  if (v.plannedHoldDays && *v.plannedHoldDays <= 0) return broken(TradeField::holdDays, kHoldDaysNotPositive);
  if (blank(v.channel)) return broken(TradeField::channel, kChannelBlank);
  if (blank(v.symbol)) return broken(TradeField::symbol, kSymbolBlank);
  if (blank(v.name)) return broken(TradeField::name, kNameBlank);
  if (!planPriceOk(v.stopLoss)) return broken(TradeField::stopLoss, kStopLossNotPositive);
  if (!planPriceOk(v.takeProfit)) return broken(TradeField::takeProfit, kTakeProfitNotPositive);
  if (v.amountMinor < 0) return broken(TradeField::amount, kAmountNegative);
  if (!amountWithinBound(v.amountMinor)) return broken(TradeField::amount, kAmountOutOfRange);
  if (v.realizedPnlMinor && !amountWithinBound(*v.realizedPnlMinor)) return broken(TradeField::realizedPnl, kAmountOutOfRange);
  if (!normalizeCurrencyCode(v.currency)) return broken(std::nullopt, kCurrencyCodeMessage);
  return std::nullopt;
}

}  // namespace vellumar
