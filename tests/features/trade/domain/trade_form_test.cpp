/*
 * Tests the trade form: per-field rules, whole-form validation, the amount prefill, and the
 * conversions between form, stored record and values to save. A table-driven suite changes one
 * field of a complete buy and checks the message that one field's rule gives. The TEST cases check
 * four things. validate reports only the fields of the form's side. A stored reasonless buy stays
 * editable. Amounts convert between minor units and text, with prefills multiplied exactly and
 * converted by rate. The list column and delete prompt texts read as expected.
 */
#include "features/trade/domain/trade_form.h"

#include <gtest/gtest.h>

#include "core/money/money.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

// A complete valid buy: 100 at 3.5, amount 350.00, with a reason. A single change per case is then
// the only thing a rule can react to.
TradeForm buyForm() {
  TradeForm f = TradeForm::blank(DateTime::local(2026, 3, 14, 10));
  f.channel = "A 股券商";
  f.symbol = "510300";
  f.name = "沪深300ETF";
  f.quantity = "100";
  f.price = "3.5";
  f.amount = "350.00";
  f.reason = "定投";
  return f;
}

// Asks for one field's message only, not the whole form's list.
std::optional<std::string> errorOf(TradeField field, const TradeForm& f) { return tradeFieldError(field, f); }

// One row: a field's text and the message its rule gives (nothing: it passes).
struct RuleCase {
  // Printed with a failing expectation to tell rows apart.
  const char* what;
  TradeField field;
  // Applied to a fresh buyForm before the field is checked.
  std::function<void(TradeForm&)> change;
  // nullopt when the field must pass.
  std::optional<std::string> message;
};

class TradeFieldRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(TradeFieldRules, Case) {
  const RuleCase& c = GetParam();
  // Each row starts from its own fresh form, so changes never carry over between rows.
  TradeForm f = buyForm();
  c.change(f);
  EXPECT_EQ(errorOf(c.field, f), c.message) << c.what;
}

// Shared by both halves of the quantity/price pair.
const char* kPair = "数量和单价要同时填写，或都留空只填成交额";

// Quantity and price must be filled together or left blank together; the pair message goes only to
// the blank one. Filled ones must be numbers greater than 0. Fee may be blank but not negative.
// The amount is required and may be 0, but not negative or as large as 99999999999999999. Hold
// days must be a positive integer after trimming. A realised result may be negative but must be
// readable.
INSTANTIATE_TEST_SUITE_P(
    Table, TradeFieldRules,
    ::testing::Values(
        RuleCase{"a complete buy passes", TradeField::quantity, [](TradeForm&) {}, std::nullopt},
        RuleCase{"channel required", TradeField::channel, [](TradeForm& f) { f.channel = "  "; }, "请填写渠道"},
        RuleCase{"symbol required", TradeField::symbol, [](TradeForm& f) { f.symbol = ""; }, "请填写代码"},
        RuleCase{"name required", TradeField::name, [](TradeForm& f) { f.name = "　"; }, "请填写名称"},
        RuleCase{"quantity without price", TradeField::price, [](TradeForm& f) { f.price = ""; }, kPair},
        RuleCase{"only the blank one of the pair says so", TradeField::quantity, [](TradeForm& f) { f.price = " "; },
                 std::nullopt},
        RuleCase{"price without quantity", TradeField::price, [](TradeForm& f) { f.quantity = ""; }, kPair},
        RuleCase{"both empty: by amount only", TradeField::quantity,
                 [](TradeForm& f) { f.quantity = f.price = ""; }, std::nullopt},
        RuleCase{"quantity no number", TradeField::quantity, [](TradeForm& f) { f.quantity = "十"; }, "请输入数字"},
        RuleCase{"each field its own message", TradeField::price,
                 [](TradeForm& f) { f.quantity = "0"; f.price = "x"; }, "请输入数字"},
        RuleCase{"price 0", TradeField::price, [](TradeForm& f) { f.price = "0.00"; }, "必须大于 0"},
        RuleCase{"a valid quantity beside price 0 passes", TradeField::quantity, [](TradeForm& f) { f.price = "0"; },
                 std::nullopt},
        RuleCase{"fee blank passes", TradeField::fee, [](TradeForm& f) { f.fee = ""; }, std::nullopt},
        RuleCase{"fee negative", TradeField::fee, [](TradeForm& f) { f.fee = "-1"; }, "不能为负数"},
        RuleCase{"fee unreadable", TradeField::fee, [](TradeForm& f) { f.fee = "五元"; }, "请输入有效金额"},
        RuleCase{"amount 0 accepted", TradeField::amount, [](TradeForm& f) { f.amount = "0"; }, std::nullopt},
        RuleCase{"amount empty", TradeField::amount, [](TradeForm& f) { f.amount = ""; }, "请输入成交额"},
        RuleCase{"amount negative", TradeField::amount, [](TradeForm& f) { f.amount = "-5"; }, "不能为负数"},
        RuleCase{"amount beyond what can be summed", TradeField::amount,
                 [](TradeForm& f) { f.amount = "99999999999999999"; }, "金额超出范围"},
        RuleCase{"a buy needs a reason", TradeField::reason, [](TradeForm& f) { f.reason = " "; }, "先写计划再下单"},
        RuleCase{"stop-loss blank passes", TradeField::stopLoss, [](TradeForm& f) { f.stopLoss = ""; }, std::nullopt},
        RuleCase{"stop-loss 0", TradeField::stopLoss, [](TradeForm& f) { f.stopLoss = "0"; }, "必须大于 0"},
        RuleCase{"take-profit no number", TradeField::takeProfit, [](TradeForm& f) { f.takeProfit = "高"; },
                 "请输入数字"},
        RuleCase{"hold days 30", TradeField::holdDays, [](TradeForm& f) { f.holdDays = " 30 "; }, std::nullopt},
        RuleCase{"hold days 0", TradeField::holdDays, [](TradeForm& f) { f.holdDays = "0"; }, "请输入正整数"},
        RuleCase{"hold days 2.5", TradeField::holdDays, [](TradeForm& f) { f.holdDays = "2.5"; }, "请输入正整数"},
        RuleCase{"hold days negative", TradeField::holdDays, [](TradeForm& f) { f.holdDays = "-3"; }, "请输入正整数"},
        RuleCase{"a realised loss is allowed", TradeField::realizedPnl, [](TradeForm& f) { f.realizedPnl = "-300"; },
                 std::nullopt},
        RuleCase{"realised result unreadable", TradeField::realizedPnl, [](TradeForm& f) { f.realizedPnl = "亏"; },
                 "请输入有效金额"}));

// validate checks only the fields of the form's side, a buy's reason or a sell's realised result,
// and pairs each failing field with its message.
TEST(TradeForm, ValidateLooksOnlyAtTheSidesFields) {
  TradeForm f = buyForm();
  f.reason = "";
  f.realizedPnl = "亏";  // a sell's field: not looked at for a buy
  EXPECT_EQ(f.validate(), (std::vector<TradeFieldError>{{TradeField::reason, "先写计划再下单"}}));
  f.side = TradeSide::sell;  // a sell needs no reason
  EXPECT_EQ(f.validate(), (std::vector<TradeFieldError>{{TradeField::realizedPnl, "请输入有效金额"}}));
  f.realizedPnl = "-300";
  EXPECT_TRUE(f.validate().empty());
}

TEST(TradeForm, AStoredBuyWithoutAReasonStaysEditableAndANewBuyNeedsOne) {
  TradeRecord agents;  // an agent's buy: no reason, as its tool allows
  agents.side = TradeSide::buy;
  agents.channel = "华泰";
  agents.symbol = "510300";
  agents.name = "沪深300ETF";
  agents.quantity = "100";
  agents.price = "3.5";
  agents.amountMinor = 35000;
  // With no stored reason the buy's reason rule is not applied, so the record can be edited and
  // saved, here with a review.
  TradeForm f = TradeForm::fromRecord(agents);
  f.review = "复盘";
  EXPECT_TRUE(f.validate().empty());
  // A plan once written is not cleared, and a sell turned into a buy needs one.
  agents.reason = "定投";
  f = TradeForm::fromRecord(agents);
  f.reason = "";
  EXPECT_EQ(f.validate(), (std::vector<TradeFieldError>{{TradeField::reason, "先写计划再下单"}}));
  agents.side = TradeSide::sell;
  agents.reason.reset();
  f = TradeForm::fromRecord(agents);
  // The side was changed on the form, so the exemption for a stored reasonless buy no longer
  // holds.
  f.side = TradeSide::buy;
  EXPECT_EQ(f.validate(), (std::vector<TradeFieldError>{{TradeField::reason, "先写计划再下单"}}));
}

// Each failing field gets its own entry; price keeps its message once stop-loss fails too.
TEST(TradeForm, OnlyTheFieldAtFaultShowsAMessage) {
  TradeForm f = buyForm();
  f.price = "0";
  EXPECT_EQ(f.validate(), (std::vector<TradeFieldError>{{TradeField::price, "必须大于 0"}}));
  f.stopLoss = "-5";
  EXPECT_EQ(f.validate(),
            (std::vector<TradeFieldError>{{TradeField::price, "必须大于 0"}, {TradeField::stopLoss, "必须大于 0"}}));
}

TEST(TradeForm, PrefillMultipliesExactlyAndConvertsIntoTheBaseCurrency) {
  FxTable fx({{"USD", *Decimal::parse("7.2")}});
  TradeForm f = TradeForm::blank(DateTime::local(2026, 3, 14));
  f.quantity = " 100 ";
  f.price = "3.5";
  f.currency = "USD";
  EXPECT_EQ(prefilledAmount(f, "CNY", fx), 252000);  // 2520.00
  f.currency = "CNY";
  EXPECT_EQ(prefilledAmount(f, "CNY", fx), 35000);
  f.quantity = "0.333";
  f.price = "0.015";  // 0.004995 → 0.00 (half away from zero at hundredths)
  EXPECT_EQ(prefilledAmount(f, "CNY", fx), 0);
  f.price = "1.5";  // 0.4995 → 0.50
  EXPECT_EQ(prefilledAmount(f, "CNY", fx), 50);
  // An unreadable price gives no prefill.
  f.price = "abc";
  EXPECT_EQ(prefilledAmount(f, "CNY", fx), std::nullopt);
  f.price = "3";
  // Once the amount was typed by hand, no prefill is offered.
  f.amountTouched = true;
  EXPECT_EQ(prefilledAmount(f, "CNY", fx), std::nullopt);
  // Without rates every currency counts 1.
  FxTable empty;
  TradeForm g = TradeForm::blank(DateTime::local(2026, 3, 14));
  g.quantity = "2";
  g.price = "10";
  g.currency = "USD";
  // 2 × 10 = 20 at rate 1, so 2000 minor units.
  EXPECT_EQ(prefilledAmount(g, "CNY", empty), 2000);
}

// tradeValuesOf keeps reason, stop-loss, hold days and the watch switch only for a buy, and
// emotion, realised result and review only for a sell. A blank fee becomes 0, and the ledger id
// comes from the argument.
TEST(TradeForm, ValuesKeepThePlanForABuyAndTheReviewForASell) {
  TradeForm f = buyForm();
  f.fee = "";
  f.stopLoss = "3.2";
  f.holdDays = "30";
  f.watch = false;
  f.followedPlan = true;
  f.adviceActionId = 7;
  f.emotion = "冷静";  // typed while the side was sell: not stored for a buy
  f.realizedPnl = "10";
  f.review = "ok";
  // A form without an id gives values without one.
  TradeValues v = tradeValuesOf(f, 3);
  EXPECT_EQ(v.id, std::nullopt);
  EXPECT_EQ(v.ledgerId, 3);
  EXPECT_EQ(v.feeMinor, 0);
  EXPECT_EQ(v.amountMinor, 35000);
  EXPECT_EQ(v.reason, "定投");
  EXPECT_EQ(v.stopLoss, "3.2");
  EXPECT_EQ(v.plannedHoldDays, 30);
  EXPECT_FALSE(v.watch);
  EXPECT_EQ(v.followedPlan, true);
  EXPECT_EQ(v.adviceActionId, 7);
  EXPECT_EQ(v.emotion, std::nullopt);
  EXPECT_EQ(v.realizedPnlMinor, std::nullopt);
  EXPECT_EQ(v.review, std::nullopt);

  f.side = TradeSide::sell;
  f.fee = "5.5";
  f.realizedPnl = "-300";
  f.storedWatch = true;
  v = tradeValuesOf(f, 3);
  // 5.5 becomes 550 minor units, and -300 becomes -30000 below.
  EXPECT_EQ(v.feeMinor, 550);
  EXPECT_EQ(v.reason, std::nullopt);
  EXPECT_EQ(v.stopLoss, std::nullopt);
  EXPECT_EQ(v.plannedHoldDays, std::nullopt);
  EXPECT_TRUE(v.watch);  // a sell keeps the stored flag, not the switch
  EXPECT_EQ(v.emotion, "冷静");
  EXPECT_EQ(v.realizedPnlMinor, -30000);
  EXPECT_EQ(v.review, "ok");
  // A blank realised result gives nullopt, not 0.
  f.realizedPnl = " ";
  EXPECT_EQ(tradeValuesOf(f, 3).realizedPnlMinor, std::nullopt);
}

// fromRecord turns minor units back into two-decimal text: 1234567 gives 12345.67 and -30000 gives
// -300.00. A zero fee and missing hold days show as empty. amountTouched is set, so the prefill
// leaves the stored amount alone.
TEST(TradeForm, FromRecordShowsStoredValuesForEditing) {
  TradeRecord r;
  r.id = 12;
  r.side = TradeSide::sell;
  r.market = TradeMarket::us;
  r.currency = "USD";
  r.channel = "港美股券商（如盈透）";
  r.symbol = "AAPL";
  r.name = "苹果";
  r.quantity = "10";
  r.price = "180.5";
  r.feeMinor = 0;
  r.amountMinor = 1234567;
  r.realizedPnlMinor = -30000;
  r.plannedHoldDays = std::nullopt;
  r.watch = false;
  TradeForm f = TradeForm::fromRecord(r);
  EXPECT_EQ(f.id, 12);
  EXPECT_EQ(f.fee, "");
  EXPECT_EQ(f.amount, "12345.67");  // no grouping
  EXPECT_EQ(f.realizedPnl, "-300.00");
  EXPECT_EQ(f.holdDays, "");
  EXPECT_EQ(f.reason, "");
  EXPECT_TRUE(f.amountTouched);
  EXPECT_FALSE(f.storedWatch);
  // A fee of 150 minor units shows as 1.50.
  r.feeMinor = 150;
  r.plannedHoldDays = 45;
  f = TradeForm::fromRecord(r);
  EXPECT_EQ(f.fee, "1.50");
  EXPECT_EQ(f.holdDays, "45");
}

// fromRecord writes the real amount even while privacy masking is on.
TEST(TradeForm, FromRecordIsNeverMaskedInPrivacyMode) {
  privacyModeOn = true;
  TradeRecord r;
  r.amountMinor = 1234567;
  const TradeForm f = TradeForm::fromRecord(r);
  // Reset before the check, so a failing expectation cannot leave the global flag on for later
  // tests.
  privacyModeOn = false;
  EXPECT_EQ(f.amount, "12345.67");
}

// Trailing zeros are dropped from quantity and price; USD is shown and CNY is left off here, and a
// dash stands for no quantity. The delete prompt names the side and the symbol.
TEST(TradeTexts, QuantityColumnAndDeletePrompt) {
  TradeRecord r;
  r.symbol = "AAPL";
  r.side = TradeSide::buy;
  r.quantity = "0.5000";
  r.price = "3.20";
  r.currency = "USD";
  EXPECT_EQ(tradeQuantityText(r), "0.5 × 3.2 USD");
  r.currency = "CNY";
  EXPECT_EQ(tradeQuantityText(r), "0.5 × 3.2");
  r.quantity = "";
  EXPECT_EQ(tradeQuantityText(r), "—");
  EXPECT_EQ(tradeDeletePrompt(r), "删除这笔买入「AAPL」？");
  r.side = TradeSide::sell;
  EXPECT_EQ(tradeDeletePrompt(r), "删除这笔卖出「AAPL」？");
}

}  // namespace
}  // namespace vellumar
