#pragma once
// The rules every stored trade obeys, whoever writes it: the trade editor's save, an agent's
// add_trade, the repository itself. The rules and their order live here once; each writer words
// them for its reader (the editor under its fields, an agent by the argument's name).
//
//   if (auto broken = tradeValuesError(values)) throw ArgumentError(broken->message);
//   if (auto broken = tradeValuesError(values, agentWords)) ...   // "fee_minor 必须是非负整数…"
#include <optional>
#include <string>

#include "features/trade/domain/trade_form.h"

namespace vellumar {

// The words of each rule. The defaults are the window's.
struct TradeRuleWords {
  std::string channelBlank = "请填写渠道";
  std::string symbolBlank = "请填写代码";
  std::string nameBlank = "请填写名称";
  std::string quantityPriceUnpaired = "数量和单价要同时填写，或都留空只填成交额";
  std::string quantityNotPositive = "数量必须大于 0";
  std::string priceNegative = "价格不能为负";
  std::string feeNegative = "手续费不能为负数";
  std::string amountNegative = "成交额不能为负数";
  std::string holdDaysNotPositive = "计划持有天数必须是正整数";
  std::string stopLossNotNumber = "止损价须为数字";
  std::string takeProfitNotNumber = "止盈价须为数字";
};

struct TradeRuleBreak {
  std::optional<TradeField> field;  // none for the currency
  std::string message;
};

// The first rule the values break, in this order: quantity and price (both blank, or a quantity
// above 0 and a price not below 0, each a decimal text), the fee (not negative, within the amount
// bound), the planned holding days (above 0 when given), channel, symbol and name (not blank once
// trimmed), stop-loss and take-profit (decimal texts when not blank), the amount (not negative,
// within the bound), the realised result (within the bound), the currency (a currency code,
// kCurrencyCodeMessage). A value past the amount bound is kAmountOutOfRange whatever the words.
std::optional<TradeRuleBreak> tradeValuesError(const TradeValues& values, const TradeRuleWords& words = {});

}  // namespace vellumar
