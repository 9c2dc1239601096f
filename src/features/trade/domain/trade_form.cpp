/*
 * Turns the trade editor's texts into field checks and into the values a trade is stored with.
 * TradeForm::blank and fromRecord fill a form, and shownFields picks the fields a buy or a sell
 * shows. validate runs tradeFieldError on each shown field, then checks the stored-trade rules
 * through tradeValuesOf and tradeValuesError. A form made from a record keeps that record's values
 * in opened. Those values let unchanged stored numbers pass the field checks and give validate its
 * ledger id. prefilledAmount offers quantity × price, converted to the base currency, until the
 * amount has been touched.
 */
#include "features/trade/domain/trade_form.h"

#include "features/trade/domain/trade_rules.h"

#include "core/money/amount_range.h"
#include "core/money/decimal.h"
#include "core/money/minor_units.h"
#include "core/money/money.h"
#include "core/utils/month.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

// Formats without thousands separators, giving the plain figure an editable field shows.
std::string editable(int64_t minor) { return Money::format(minor, MoneyFormat{.raw = true, .thousands = false}); }

bool blank(const std::string& s) { return text::trim(s).empty(); }

// A whole number of at least 1 written in ASCII digits (an optional "+"); nothing otherwise.
std::optional<int64_t> positiveWholeNumber(const std::string& raw) {
  // Surrounding spaces go first, then one leading "+". For example, " +007 " becomes 7, while "+0"
  // reaches v = 0 and is refused below.
  std::string t = text::trim(raw);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  // At most 18 digits keeps v below 10^18, so v * 10 + digit cannot overflow int64_t.
  if (t.empty() || t.size() > 18) return std::nullopt;
  int64_t v = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + (ch - '0');
  }
  if (v < 1) return std::nullopt;
  return v;
}

std::optional<std::string> required(const std::string& text, const char* message) {
  // Text of spaces alone counts as blank and gets the message.
  if (blank(text)) return std::string(message);
  return std::nullopt;
}

// Both texts empty pass (a trade recorded by amount only); one alone is refused under the blank
// one; otherwise each must be a number above 0, and only the field at fault says so.
std::optional<std::string> quantityPriceError(const std::string& own, const std::string& other, const char* label) {
  // Example: quantity "100" with price "" gives nothing under quantity and kQuantityPriceUnpaired
  // under price, so only the blank field shows the error.
  const bool noOwn = blank(own), noOther = blank(other);
  if (noOwn && noOther) return std::nullopt;
  if (noOwn) return std::string(trade_rule::kQuantityPriceUnpaired);
  if (noOther) return std::nullopt;
  return decimalFieldError(own, label, true);
}

std::optional<std::string> amountError(const std::string& text) {
  // Unlike optionalMoneyError, there is no blank pass here: a text Money::parse rejects gets
  // 请输入成交额. A negative amount is refused before the range check.
  const auto minor = Money::parse(text);
  if (!minor) return std::string("请输入成交额");
  if (*minor < 0) return std::string("不能为负数");
  if (!amountWithinBound(*minor)) return std::string(kAmountOutOfRange);
  return std::nullopt;
}

}  // namespace

TradeForm TradeForm::blank(const DateTime& now) {
  // Only the date is set; every other member keeps TradeForm's defaults.
  TradeForm f;
  f.date = now;
  return f;
}

TradeForm TradeForm::fromRecord(const TradeRecord& r) {
  TradeForm f;
  f.id = r.id;
  f.side = r.side;
  f.date = r.tradeDate;
  f.market = r.market;
  f.currency = r.currency;
  f.watch = r.watch;
  // The stored watch flag is kept apart so that a sell, whose form does not use watch, saves the
  // flag unchanged.
  f.storedWatch = r.watch;
  f.followedPlan = r.followedPlan;
  f.adviceActionId = r.adviceActionId;
  // Marked as touched, so prefilledAmount never replaces a stored amount.
  f.amountTouched = true;
  // A buy stored without a reason (an agent may leave it out) stays editable; a plan once written
  // is not cleared, and a sell turned into a buy needs one like a new buy.
  f.reasonRequired = !(r.side == TradeSide::buy && text::trim(r.reason.value_or("")).empty());
  f.channel = r.channel;
  f.symbol = r.symbol;
  f.name = r.name;
  f.quantity = r.quantity;
  f.price = r.price;
  // A zero fee shows as an empty field, and tradeValuesOf turns a blank fee back into 0.
  f.fee = r.feeMinor == 0 ? "" : editable(r.feeMinor);
  f.amount = editable(r.amountMinor);
  f.reason = r.reason.value_or("");
  f.stopLoss = r.stopLoss.value_or("");
  f.takeProfit = r.takeProfit.value_or("");
  f.holdDays = r.plannedHoldDays ? std::to_string(*r.plannedHoldDays) : "";
  f.emotion = r.emotion.value_or("");
  f.realizedPnl = r.realizedPnlMinor ? editable(*r.realizedPnlMinor) : "";
  f.review = r.review.value_or("");
  // These values give validate the ledger id and let stored numbers pass tradeFieldError while
  // unchanged.
  f.opened = TradeRepository::valuesOf(r);
  return f;
}

// Buys add the plan fields and sells add emotion and realized P&L. Review is in neither list, so
// it never gets a field check.
std::vector<TradeField> TradeForm::shownFields() const {
  std::vector<TradeField> out = {TradeField::channel, TradeField::symbol, TradeField::name, TradeField::quantity,
                                 TradeField::price,   TradeField::fee,    TradeField::amount};
  if (side == TradeSide::buy) {
    out.insert(out.end(), {TradeField::reason, TradeField::stopLoss, TradeField::takeProfit, TradeField::holdDays});
  } else {
    out.insert(out.end(), {TradeField::emotion, TradeField::realizedPnl});
  }
  return out;
}

// Field errors follow shownFields' order. The stored-trade rules run only when every field passed,
// and an error from them is added only when it names a field. A form without opened is checked
// under ledger 0 with no previous values.
std::vector<TradeFieldError> TradeForm::validate() const {
  std::vector<TradeFieldError> out;
  for (TradeField f : shownFields())
    if (auto e = tradeFieldError(f, *this)) out.push_back({f, *e});
  // What the fields' own rules let pass still meets the rules every stored trade obeys, here
  // rather than as the repository's refusal after "保存".
  if (out.empty())
    if (const auto broken = tradeValuesError(tradeValuesOf(*this, opened ? opened->ledgerId : 0), opened ? &*opened : nullptr);
        broken && broken->field)
      out.push_back({*broken->field, broken->message});
  return out;
}

std::optional<std::string> decimalFieldError(const std::string& text, const std::string& label, bool isRequired) {
  const std::string t = text::trim(text);
  // Example with label 数量: "" when required gives 请填写数量, "abc" gives 请输入数字, and "0" or "-1" gives
  // 必须大于 0.
  if (t.empty()) return isRequired ? std::optional<std::string>("请填写" + label) : std::nullopt;
  const auto value = Decimal::parse(t);
  if (!value) return std::string("请输入数字");
  if (value->sign() <= 0) return std::string("必须大于 0");
  return std::nullopt;
}

std::optional<std::string> optionalMoneyError(const std::string& text, bool allowNegative) {
  // A blank text passes. allowNegative is what lets realized P&L be a loss.
  if (blank(text)) return std::nullopt;
  const auto minor = Money::parse(text);
  if (!minor) return std::string("请输入有效金额");
  if (*minor < 0 && !allowNegative) return std::string("不能为负数");
  if (!amountWithinBound(*minor)) return std::string(kAmountOutOfRange);
  return std::nullopt;
}

std::optional<std::string> tradeFieldError(TradeField field, const TradeForm& f) {
  // A number the trade held when the editor opened is no new value: an earlier build's price of
  // 0 stays as it is while the person edits anything else (and can be changed).
  if (f.opened) {
    // A field matches only when a stored value exists and the trimmed texts are equal. Example:
    // stored "100" and "0" left unchanged skip both checks, but a price changed to "0.0" no longer
    // equals "0" and is checked.
    const TradeValues& o = *f.opened;
    auto same = [](const std::string& text, const std::optional<std::string>& stored) {
      return stored && text::trim(text) == text::trim(*stored);
    };
    if ((field == TradeField::quantity && same(f.quantity, o.quantity) && same(f.price, o.price)) ||
        (field == TradeField::price && same(f.price, o.price) && same(f.quantity, o.quantity)) ||
        (field == TradeField::stopLoss && same(f.stopLoss, o.stopLoss)) ||
        (field == TradeField::takeProfit && same(f.takeProfit, o.takeProfit)))
      return std::nullopt;
  }
  switch (field) {
    // Each case returns directly; the return after the switch covers a value outside the
    // enumeration.
    case TradeField::channel: return required(f.channel, "请填写渠道");
    case TradeField::symbol: return required(f.symbol, "请填写代码");
    case TradeField::name: return required(f.name, "请填写名称");
    case TradeField::quantity: return quantityPriceError(f.quantity, f.price, "数量");
    case TradeField::price: return quantityPriceError(f.price, f.quantity, "单价");
    case TradeField::fee: return optionalMoneyError(f.fee, false);
    case TradeField::amount: return amountError(f.amount);
    case TradeField::reason: return f.reasonRequired ? required(f.reason, "先写计划再下单") : std::nullopt;
    case TradeField::stopLoss: return decimalFieldError(f.stopLoss, "止损价（可空）", false);
    case TradeField::takeProfit: return decimalFieldError(f.takeProfit, "止盈价（可空）", false);
    case TradeField::holdDays:
      // A blank field passes, while "0", "1.5" or "abc" is refused.
      if (blank(f.holdDays) || positiveWholeNumber(f.holdDays)) return std::nullopt;
      return std::string("请输入正整数");
    // Emotion is free text with no rule.
    case TradeField::emotion: return std::nullopt;
    case TradeField::realizedPnl: return optionalMoneyError(f.realizedPnl, true);
  }
  return std::nullopt;
}

std::optional<int64_t> prefilledAmount(const TradeForm& f, const std::string& baseCurrency, FxTable& fx) {
  // Once the amount has been touched nothing is offered, so the person's figure is never
  // overwritten.
  if (f.amountTouched) return std::nullopt;
  const auto quantity = Decimal::parseTrimmed(f.quantity);
  const auto price = Decimal::parseTrimmed(f.price);
  // Either text failing to parse as a decimal offers nothing.
  if (!quantity || !price) return std::nullopt;
  // A product or a conversion past the range prefills nothing: the amount field stays for the
  // person to fill, and a clamped figure is never offered as money.
  try {
    // The product is first converted to minor units in the trade's currency, then into the base
    // currency. Both steps sit inside the try.
    const int64_t minor = minorFromDecimalChecked(*quantity * *price);
    return fx.convert(minor, f.currency, baseCurrency);
  } catch (const AmountOutOfRangeError&) {
    return std::nullopt;
  }
}

// Texts are copied untrimmed, because companionOf trims at save. A fee or amount that does not
// parse becomes 0, and hold days or P&L becomes nothing, so these values match the form only after
// validate passes.
TradeValues tradeValuesOf(const TradeForm& f, int64_t ledgerId) {
  const bool buy = f.side == TradeSide::buy;
  TradeValues v;
  v.id = f.id;
  v.ledgerId = ledgerId;
  v.tradeDate = f.date;
  v.channel = f.channel;
  v.market = f.market;
  v.symbol = f.symbol;
  v.name = f.name;
  v.side = f.side;
  v.quantity = f.quantity;
  v.price = f.price;
  v.currency = f.currency;
  v.feeMinor = blank(f.fee) ? 0 : Money::parse(f.fee).value_or(0);
  v.amountMinor = Money::parse(f.amount).value_or(0);
  // Only the current side's fields are filled, so switching side drops the other side's texts from
  // what is saved.
  if (buy) {
    v.reason = f.reason;
    v.stopLoss = f.stopLoss;
    v.takeProfit = f.takeProfit;
    v.plannedHoldDays = blank(f.holdDays) ? std::nullopt : positiveWholeNumber(f.holdDays);
  } else {
    v.emotion = f.emotion;
    v.review = f.review;
    v.realizedPnlMinor = blank(f.realizedPnl) ? std::nullopt : Money::parse(f.realizedPnl);
  }
  // For a sell the stored flag is written back, so the watch switch counts only for buys.
  v.watch = buy ? f.watch : f.storedWatch;
  v.followedPlan = f.followedPlan;
  v.adviceActionId = f.adviceActionId;
  return v;
}

std::string tradeDeletePrompt(const TradeRecord& r) {
  return "删除这笔" + std::string(enums::label(r.side)) + "「" + r.symbol + "」？";
}

std::string tradeQuantityText(const TradeRecord& r) {
  // A blank quantity shows a dash alone, and the price is not shown.
  if (blank(r.quantity)) return "—";
  std::string out = trimDecimal(r.quantity) + " × " + trimDecimal(r.price);
  // The currency is appended for every currency but CNY.
  if (r.currency != "CNY") out += " " + r.currency;
  return out;
}

const std::vector<std::string>& tradeChannelPresets() {
  // Static lists are built once, on first call, and returned by reference.
  static const std::vector<std::string> list = {"支付宝 / 天天基金等基金平台", "银行 App", "A 股券商",
                                                "港美股券商（如盈透）", "香港银行", "加密货币交易所",
                                                "黄金积存 / 实物金"};
  return list;
}

const std::vector<std::string>& tradeEmotionPresets() {
  static const std::vector<std::string> list = {"冷静", "恐惧", "贪婪", "冲动", "犹豫"};
  return list;
}

const std::vector<std::string>& tradeCurrencies() {
  static const std::vector<std::string> list = {"CNY", "USD", "HKD", "EUR", "JPY", "GBP", "USDT"};
  return list;
}

}  // namespace vellumar
