#pragma once
// The trade editor's fields as a form holds them: the texts as typed and the choices. Each field
// has one rule (tradeFieldError) that the editor shows under the field; tradeValuesOf turns a valid
// form into what TradeRepository::save writes, the buy plan only for a buy and the sell review
// only for a sell.
//
//   TradeForm f = TradeForm::fromRecord(stored);       // or TradeForm::blank(now)
//   f.quantity = "100"; f.price = "3.5"; f.currency = "USD";
//   if (auto minor = prefilledAmount(f, "CNY", fx)) f.amount = editableText(*minor);   // 2520.00 at 7.2
//   if (f.validate().empty()) repo.save(tradeValuesOf(f, ledgerId));
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/investments.h"
#include "core/model/enums.h"
#include "core/money/fx_table.h"
#include "core/utils/date_time.h"
#include "features/trade/data/trade_repository.h"

namespace vellumar {

// The fields that carry a rule, in the order the editor shows them.
enum class TradeField {
  channel,
  symbol,
  name,
  quantity,
  price,
  fee,
  amount,
  reason,      // buy only
  stopLoss,    // buy only
  takeProfit,  // buy only
  holdDays,    // buy only
  emotion,     // sell only (no rule)
  realizedPnl  // sell only
};

struct TradeFieldError {
  TradeField field;
  std::string message;
  bool operator==(const TradeFieldError&) const = default;
};

struct TradeForm {
  std::optional<int64_t> id;  // the edited trade; nothing for a new one
  TradeSide side = TradeSide::buy;
  DateTime date = {};
  TradeMarket market = TradeMarket::cnStock;
  std::string currency = "CNY";
  bool watch = true;
  std::optional<bool> followedPlan;
  std::optional<int64_t> adviceActionId;
  // What a sell keeps as its watch flag: the edited trade's, true for a new one.
  bool storedWatch = true;
  // The buy plan's reason must be written ("先写计划再下单"): for every new buy, not for a stored
  // buy that has none (an agent's trade, which may leave it out).
  bool reasonRequired = true;
  // Set from the start when editing, and by the first edit of the amount; never cleared.
  bool amountTouched = false;

  std::string channel, symbol, name, quantity, price, fee, amount;
  std::string reason, stopLoss, takeProfit, holdDays;  // the buy plan
  std::string emotion, realizedPnl, review;            // the sell review
  // The trade as stored when the editor opened it: what it held stays as it is (kept, never made).
  std::optional<TradeValues> opened;

  // A new buy on the A-share market in CNY at `now`, watched, nothing typed.
  static TradeForm blank(const DateTime& now);
  // Every value of the stored trade; amounts as a field shows them (no grouping, never masked),
  // the fee empty when 0, NULLs empty, the amount counted as touched.
  static TradeForm fromRecord(const TradeRecord& record);

  // The fields the side shows, in order.
  std::vector<TradeField> shownFields() const;
  // Every shown field that fails its rule, in order.
  std::vector<TradeFieldError> validate() const;
};

// The rule of one field, looking at the whole form (quantity and price are paired: the blank one of
// the two says so); nothing when the text passes. A message stands under the field at fault only.
std::optional<std::string> tradeFieldError(TradeField field, const TradeForm& form);

// "请输入数字" / "必须大于 0" for a decimal field; a blank text gives "请填写" + label when
// required, else passes.
std::optional<std::string> decimalFieldError(const std::string& text, const std::string& label, bool required);
// Blank passes; "请输入有效金额" for unreadable text; "不能为负数" unless negatives are allowed;
// "金额超出范围" beyond what a draft may carry.
std::optional<std::string> optionalMoneyError(const std::string& text, bool allowNegative);

// The amount prefill: quantity × price exactly, to minor units (half away from zero), converted
// from the form's currency into `baseCurrency` with the table. Nothing when the amount was
// touched or either text is no decimal number.
std::optional<int64_t> prefilledAmount(const TradeForm& form, const std::string& baseCurrency, FxTable& fx);

// What save writes for the form in the ledger: plan values only for a buy, review values only for
// a sell, the fee 0 when blank or unreadable, the realised result none when blank.
TradeValues tradeValuesOf(const TradeForm& form, int64_t ledgerId);

// The deletion question: "删除这笔买入「AAPL」？".
std::string tradeDeletePrompt(const TradeRecord& record);

// The "数量 × 价格" column of the journal: "0.5 × 3.2 USD", no code for CNY, "—" without quantity.
std::string tradeQuantityText(const TradeRecord& record);

// The presets of the editor's combo fields.
const std::vector<std::string>& tradeChannelPresets();
const std::vector<std::string>& tradeEmotionPresets();
const std::vector<std::string>& tradeCurrencies();

}  // namespace vellumar
