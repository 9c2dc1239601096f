#pragma once
// The rules every stored trade obeys, whoever writes it (the trade editor's save, an agent's
// add_trade, the repository itself), as the table's declaration gives them: the editor and the
// agent's tool read them here to say which field is at fault before anything is written, in the
// words the door of the write says ("单价必须大于 0" at both doors).
//
//   if (auto broken = tradeValuesError(values)) throw ArgumentError(broken->message);
//   if (broken && broken->field == TradeField::price) ...   // the field the message belongs under
#include <optional>
#include <string>

#include "features/trade/domain/trade_form.h"

namespace vellumar {

// The words of the rule that is not the table's: a pair left half filled, as the editor's field
// says it.
namespace trade_rule {
inline constexpr const char* kQuantityPriceUnpaired = "数量和单价要同时填写，或都留空只填成交额";
}  // namespace trade_rule

struct TradeRuleBreak {
  std::optional<TradeField> field;  // none for the currency
  std::string message;
};

// The first rule of the declaration of trades the values break (those a trade keeps on its own:
// no reference is read), in its words: the values in column order (channel, symbol and name not
// blank, quantity and price decimal texts above 0, the currency a code, the fee and the amount not
// negative and within the bound, stop-loss and take-profit above 0, the planned days above 0, the
// realised result within the bound), then quantity and price given together. With `stored` (the
// trade as stored), only what differs from it is checked: what an earlier build stored stays.
std::optional<TradeRuleBreak> tradeValuesError(const TradeValues& values, const TradeValues* stored = nullptr);

}  // namespace vellumar
