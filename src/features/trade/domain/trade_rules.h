#pragma once
// The rules every stored trade obeys, whoever writes it: the trade editor's save, an agent's
// add_trade, the repository itself. The rules, their order and their words live here once, so a
// limit reads the same in the window and to an agent ("单价必须大于 0" at both doors).
//
//   if (auto broken = tradeValuesError(values)) throw ArgumentError(broken->message);
//   if (broken && broken->field == TradeField::price) ...   // the field the message belongs under
#include <optional>
#include <string>

#include "features/trade/domain/trade_form.h"

namespace vellumar {

// The words of the rules, one text each.
namespace trade_rule {
inline constexpr const char* kChannelBlank = "请填写渠道";
inline constexpr const char* kSymbolBlank = "请填写代码";
inline constexpr const char* kNameBlank = "请填写名称";
inline constexpr const char* kQuantityPriceUnpaired = "数量和单价要同时填写，或都留空只填成交额";
inline constexpr const char* kQuantityNotPositive = "数量必须大于 0";
inline constexpr const char* kPriceNotPositive = "单价必须大于 0";
inline constexpr const char* kFeeNegative = "手续费不能为负数";
inline constexpr const char* kAmountNegative = "成交额不能为负数";
inline constexpr const char* kHoldDaysNotPositive = "计划持有天数必须是正整数";
inline constexpr const char* kStopLossNotPositive = "止损价必须是大于 0 的数字";
inline constexpr const char* kTakeProfitNotPositive = "止盈价必须是大于 0 的数字";
}  // namespace trade_rule

struct TradeRuleBreak {
  std::optional<TradeField> field;  // none for the currency
  std::string message;
};

// The first rule the values break, in this order: quantity and price (both blank, or each a
// decimal text above 0: a trade at price 0 is no trade), the fee (not negative, within the amount
// bound), the planned holding days (above 0 when given), channel, symbol and name (not blank once
// trimmed), stop-loss and take-profit (decimal texts above 0 when not blank), the amount (not
// negative, within the bound), the realised result (within the bound), the currency (a currency
// code, kCurrencyCodeMessage). A value past the amount bound is kAmountOutOfRange.
std::optional<TradeRuleBreak> tradeValuesError(const TradeValues& values);

}  // namespace vellumar
