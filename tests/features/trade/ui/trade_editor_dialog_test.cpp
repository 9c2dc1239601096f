// The trade editor over a real ledger: its fields, their rules, the amount prefill, the advice
// picker, saving and deleting.
#include <gtest/gtest.h>

#include "support/qt_print.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <functional>

#include "features/trade/ui/trade_editor_dialog.h"
#include "shared/widgets/choice_fields.h"
#include "shared/widgets/form_text_area.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/segmented_buttons.h"
#include "trade_ui_fixture.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using testing::fillBuy;
using testing::onModal;

// Holds the helpers shared by the editor tests. The ledger, clock and state come from TradeUiTest.
class TradeEditorTest : public testing::TradeUiTest {
 protected:
  // With no record the dialog is for a new trade; with a stored record it is for editing. Showing
  // the dialog and processing events lays the widgets out, which the position and width checks
  // rely on.
  std::unique_ptr<TradeEditorDialog> open(std::optional<TradeRecord> record = std::nullopt) {
    auto dlg = std::make_unique<TradeEditorDialog>(*state, std::move(record));
    dlg->show();
    QApplication::processEvents();
    return dlg;
  }
  // Types into a field as a user does (so the amount counts as touched).
  static void type(TradeEditorDialog& dlg, TradeField f, const QString& text) {
    // This reaches the line edit inside the field, unlike setFieldText, so real key events arrive.
    // Select-all plus Backspace empties the edit first, so the new text replaces the old rather
    // than being appended.
    auto* edit = dlg.field(f)->findChild<QLineEdit*>();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    testing::typeKeys(edit, text);
  }
  // Returns the picker's item texts in display order, so whole lists can be compared.
  static QStringList advices(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
  }
};

// The date follows the fixture's fixed clock of 2026-03-14.
TEST_F(TradeEditorTest, ANewTradeIsABuyOnTheAShareMarketInCny) {
  auto dlg = open();
  EXPECT_EQ(dlg->findChild<QLabel*>("dialogTitle")->text(), "记一笔");
  EXPECT_EQ(dlg->sideButtons()->button(0)->text(), "买入");
  EXPECT_EQ(dlg->sideButtons()->button(1)->text(), "卖出");
  EXPECT_EQ(dlg->sideButtons()->selected(), 0);
  EXPECT_EQ(dlg->dateButton()->text(), "2026-03-14");
  EXPECT_EQ(dlg->marketBox()->currentText(), "A 股");
  EXPECT_EQ(dlg->marketBox()->count(), 6);
  EXPECT_EQ(dlg->currencyBox()->currentText(), "CNY");
  QStringList codes;
  for (int i = 0; i < dlg->currencyBox()->count(); ++i) codes << dlg->currencyBox()->itemText(i);
  EXPECT_EQ(codes, (QStringList{"CNY", "USD", "HKD", "EUR", "JPY", "GBP", "USDT"}));
  EXPECT_TRUE(dlg->watchSwitch()->isChecked());
  EXPECT_EQ(dlg->watchSwitch()->text(), "加入监控清单");
  // value() is an optional, and EXPECT_FALSE passes only while it is empty. That means no choice
  // has been made yet, not that "no" was chosen.
  EXPECT_FALSE(dlg->followedPlanField()->value());
  EXPECT_FALSE(dlg->planSection()->isHidden());
  EXPECT_TRUE(dlg->reviewSection()->isHidden());
  // A new trade has nothing to delete, so no delete button is built.
  EXPECT_EQ(dlg->deleteButton(), nullptr);
  // No open item and no link: the advice picker is not there.
  EXPECT_EQ(dlg->advicePicker(), nullptr);
  EXPECT_EQ(dlg->channelField()->edit()->placeholderText(), "如：香港银行");
  EXPECT_EQ(dlg->field(TradeField::symbol)->findChild<QLineEdit*>()->placeholderText(), "BTCUSDT / 510300 / AAPL");
  EXPECT_EQ(dlg->field(TradeField::reason)->findChild<QLineEdit*>()->placeholderText(), "为什么现在买？");
  EXPECT_EQ(dlg->width() >= 460, true);
}

// A message that appears under a field moves no field: "请填写渠道" under the channel leaves the
// rows below where they were.
TEST_F(TradeEditorTest, AMessageThatAppearsMovesNoField) {
  auto dlg = open();
  fillBuy(*dlg);
  dlg->setFieldText(TradeField::channel, "");
  QWidget* body = dlg->bodyWidget();
  // Positions are taken in the body's coordinates, so only a shift of a row inside the body shows
  // up, not a resize of the dialog.
  auto where = [&](TradeField f) { return dlg->field(f)->mapTo(body, QPoint(0, 0)); };
  const QPoint symbol = where(TradeField::symbol), amount = where(TradeField::amount), fee = where(TradeField::fee);
  // The test clicks the real button, which is the path a user takes.
  dlg->saveButton()->click();
  // The writes and event processing are left to finish, so validation and any relayout are done
  // before the positions are measured again.
  state->settleWrites();
  QApplication::processEvents();
  EXPECT_EQ(dlg->shownError(TradeField::channel).value_or(""), "请填写渠道");
  EXPECT_EQ(where(TradeField::symbol), symbol);
  EXPECT_EQ(where(TradeField::amount), amount);
  EXPECT_EQ(where(TradeField::fee), fee);
}

// Hints are examples, never the label again, and they are not cut ("计划持有天数（…").
TEST_F(TradeEditorTest, HintsAreExamplesThatFit) {
  auto dlg = open();
  QStringList labels;
  // Field label texts are gathered so a hint that only repeats its label can be caught.
  for (auto* l : dlg->findChildren<QLabel*>())
    if (l->property("role") == "fieldLabel") labels << l->text();
  for (auto* edit : dlg->findChildren<QLineEdit*>()) {
    // Edits that are hidden, such as those in the sell-only section, and edits without a hint are
    // skipped.
    if (!edit->isVisibleTo(dlg.get()) || edit->placeholderText().isEmpty()) continue;
    const QString hint = edit->placeholderText();
    EXPECT_FALSE(labels.contains(hint)) << hint.toStdString();
    EXPECT_FALSE(hint.contains(QStringLiteral("（可空）"))) << hint.toStdString();
    // A 20 px allowance is left inside the edit's width, so the whole hint is drawn.
    EXPECT_LE(edit->fontMetrics().horizontalAdvance(hint), edit->width() - 20) << hint.toStdString();
  }
}

TEST_F(TradeEditorTest, ChannelPresetsReplaceTheText) {
  auto dlg = open();
  // There is already text in the field, so the check below shows that a preset replaces it rather
  // than being added to it.
  dlg->setFieldText(TradeField::channel, "别的");
  EXPECT_EQ(dlg->channelField()->presetAction()->toolTip(), "选择预设");
  dlg->channelField()->openPresets();
  QMenu* menu = dlg->channelField()->presetMenu();
  ASSERT_NE(menu, nullptr);
  QStringList texts;
  for (QAction* a : menu->actions()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"支付宝 / 天天基金等基金平台", "银行 App", "A 股券商", "港美股券商（如盈透）",
                                "香港银行", "加密货币交易所", "黄金积存 / 实物金"}));
  // Index 3 is the fourth preset in the list above.
  menu->actions().at(3)->trigger();
  state->settleWrites();
  EXPECT_EQ(dlg->fieldText(TradeField::channel), "港美股券商（如盈透）");
  // Closing the menu keeps it from staying open after the test.
  menu->close();
}

TEST_F(TradeEditorTest, ChannelPresetsOpenFromTheKeyboardAndAClickIntoTheEmptyField) {
  auto dlg = open();
  QLineEdit* edit = dlg->channelField()->edit();
  // Runs one user action and reports whether the preset menu ended up visible. The menu is closed
  // afterwards, so each action starts from a closed menu.
  auto openedBy = [&](const std::function<void()>& act) {
    act();
    QApplication::processEvents();
    QMenu* menu = dlg->channelField()->presetMenu();
    const bool shown = menu && menu->isVisible();
    if (menu) menu->close();
    QApplication::processEvents();
    return shown;
  };
  // Focus is set first so the key clicks land in the edit.
  edit->setFocus();
  EXPECT_TRUE(openedBy([&] { QTest::keyClick(edit, Qt::Key_Down); }));
  EXPECT_TRUE(openedBy([&] { QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier); }));
  EXPECT_TRUE(openedBy([&] { QTest::keyClick(edit, Qt::Key_F4); }));
  // A plain click into the empty field opens the presets too.
  EXPECT_TRUE(openedBy([&] { QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(20, edit->height() / 2)); }));
  // With a text there a click places the cursor to edit it; Down still offers the presets.
  dlg->setFieldText(TradeField::channel, "自己的券商");
  EXPECT_FALSE(openedBy([&] { QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(20, edit->height() / 2)); }));
  EXPECT_TRUE(openedBy([&] { QTest::keyClick(edit, Qt::Key_Down); }));
}

TEST_F(TradeEditorTest, TheReasonsWordsShowOnce) {
  auto dlg = open();
  fillBuy(*dlg);
  // 350 equals the 100 × 3.5 from fillBuy, so only the reason is at fault.
  dlg->setFieldText(TradeField::amount, "350");
  EXPECT_FALSE(dlg->reasonNote()->isHidden());  // the grey note before anything was checked
  dlg->setFieldText(TradeField::reason, "");
  dlg->save();
  state->settleWrites();
  // A single round of event processing is not relied on to finish the relayout.
  for (int i = 0; i < 4; ++i) QApplication::processEvents();  // the dialog has grown for the messages
  EXPECT_EQ(dlg->shownError(TradeField::reason), "先写计划再下单");
  EXPECT_TRUE(dlg->reasonNote()->isHidden());  // not also in grey under the red message
  // The stop-loss position is taken while the red message shows, and is compared again after it
  // clears.
  const QPoint below = dlg->field(TradeField::stopLoss)->mapTo(dlg.get(), QPoint(0, 0));
  // The reason is typed rather than set, so the edit itself clears the error.
  type(*dlg, TradeField::reason, "定投");
  for (int i = 0; i < 4; ++i) QApplication::processEvents();
  EXPECT_EQ(dlg->shownError(TradeField::reason), std::nullopt);
  EXPECT_TRUE(dlg->reasonNote()->isHidden());
  // The fields under it did not move when the message cleared.
  EXPECT_EQ(dlg->field(TradeField::stopLoss)->mapTo(dlg.get(), QPoint(0, 0)), below);
}

TEST_F(TradeEditorTest, QuantityAndPriceComeInPairsAndTheBlankOneSaysSo) {
  auto dlg = open();
  fillBuy(*dlg);
  // Quantity is still 100 from fillBuy while price is blank, so the pair is only half filled.
  dlg->setFieldText(TradeField::price, "");
  dlg->setFieldText(TradeField::amount, "350");
  dlg->save();
  state->settleWrites();
  const QString pair = "数量和单价要同时填写，或都留空只填成交额";
  EXPECT_EQ(dlg->shownError(TradeField::quantity), std::nullopt);
  EXPECT_EQ(dlg->shownError(TradeField::price), pair);
  EXPECT_EQ(countTrades(), 0);
  // A refused save leaves the dialog open.
  EXPECT_TRUE(dlg->isVisible());
  // Typing the price clears the message.
  type(*dlg, TradeField::price, "3.5");
  EXPECT_EQ(dlg->shownError(TradeField::price), std::nullopt);
  EXPECT_EQ(dlg->shownError(TradeField::quantity), std::nullopt);
}

TEST_F(TradeEditorTest, ATradeByAmountOnlyIsSavedWithEmptyQuantityAndPrice) {
  auto dlg = open();
  fillBuy(*dlg);
  // With all three fields blank there is nothing to derive an amount from, so the amount itself is
  // asked for.
  dlg->setFieldText(TradeField::quantity, "");
  dlg->setFieldText(TradeField::price, "");
  dlg->setFieldText(TradeField::amount, "");
  dlg->save();
  state->settleWrites();
  EXPECT_EQ(dlg->shownError(TradeField::amount), "请输入成交额");
  dlg->setFieldText(TradeField::amount, "0");  // 0 is accepted
  dlg->save();
  state->settleWrites();
  EXPECT_EQ(dlg->result(), QDialog::Accepted);
  ASSERT_EQ(countTrades(), 1);
  const TradeRecord t = TradeRepository(testing::stateDb(*state)).listAll(ledgerId).at(0);
  // Empty quantity and price are stored as empty strings, not as missing values, and an amount of
  // "0" is stored as 0 minor units.
  EXPECT_EQ(t.quantity, "");
  EXPECT_EQ(t.price, "");
  EXPECT_EQ(t.amountMinor, 0);
}

TEST_F(TradeEditorTest, PrefillConvertsUntilTheAmountIsTouched) {
  // USD is given a rate of 7.2, and the flush publishes it before the dialog opens.
  FxRepository(testing::stateDb(*state)).upsert("USD", "7.2", true);
  state->flushChanges();
  auto dlg = open();
  dlg->selectCurrency("USD");
  type(*dlg, TradeField::quantity, "100");
  type(*dlg, TradeField::price, "3.5");
  // With USD selected, 100 × 3.5 = 350, and 350 × 7.2 gives 2520.00. Switched back to CNY, no rate
  // applies and the amount is 350.00.
  EXPECT_EQ(dlg->fieldText(TradeField::amount), "2520.00");
  dlg->selectCurrency("CNY");
  EXPECT_EQ(dlg->fieldText(TradeField::amount), "350.00");
  // The user's own amount stays, whatever changes after.
  type(*dlg, TradeField::amount, "351");
  type(*dlg, TradeField::price, "4");
  dlg->selectCurrency("USD");
  EXPECT_EQ(dlg->fieldText(TradeField::amount), "351");
}

TEST_F(TradeEditorTest, EditingNeverRewritesTheAmount) {
  // The fixture's save that follows flushes, which publishes this rate along with the trade.
  FxRepository(testing::stateDb(*state)).upsert("USD", "7.2", true);
  const int64_t id = save(buy());
  state->settleWrites();
  auto dlg = open(stored(id));
  EXPECT_EQ(dlg->findChild<QLabel*>("dialogTitle")->text(), "编辑交易");
  // The stored 35000 minor units show as 350.00.
  EXPECT_EQ(dlg->fieldText(TradeField::amount), "350.00");
  type(*dlg, TradeField::quantity, "200");
  dlg->selectCurrency("USD");
  // An edited trade keeps its stored amount, even though the quantity changed (200 × 3.5 would be
  // 700) and a rate exists.
  EXPECT_EQ(dlg->fieldText(TradeField::amount), "350.00");
}

TEST_F(TradeEditorTest, ABuyNeedsAReasonAndWholeHoldDays) {
  auto dlg = open();
  fillBuy(*dlg);
  dlg->setFieldText(TradeField::amount, "350");
  // A reason made only of spaces counts as no reason.
  dlg->setFieldText(TradeField::reason, "  ");
  // Both zero and a fraction get the same message, and the reason error shows again on each
  // attempt.
  for (const char* days : {"0", "2.5"}) {
    dlg->setFieldText(TradeField::holdDays, days);
    dlg->save();
    state->settleWrites();
    EXPECT_EQ(dlg->shownError(TradeField::reason), "先写计划再下单");
    EXPECT_EQ(dlg->shownError(TradeField::holdDays), "请输入正整数") << days;
  }
  // Stop loss must be above zero, while the fee may be zero but not negative.
  dlg->setFieldText(TradeField::stopLoss, "0");
  dlg->setFieldText(TradeField::fee, "-1");
  dlg->save();
  state->settleWrites();
  EXPECT_EQ(dlg->shownError(TradeField::stopLoss), "必须大于 0");
  EXPECT_EQ(dlg->shownError(TradeField::fee), "不能为负数");
  EXPECT_EQ(countTrades(), 0);

  dlg->setFieldText(TradeField::reason, "定投");
  dlg->setFieldText(TradeField::holdDays, "30");
  dlg->setFieldText(TradeField::stopLoss, "3.2");
  // An empty fee is saved as 0 minor units.
  dlg->setFieldText(TradeField::fee, "");
  dlg->watchSwitch()->setChecked(false);
  state->settleWrites();
  dlg->followedPlanField()->press(true);
  dlg->save();
  state->settleWrites();
  ASSERT_EQ(countTrades(), 1);
  const TradeRecord t = TradeRepository(testing::stateDb(*state)).listAll(ledgerId).at(0);
  EXPECT_EQ(t.ledgerId, ledgerId);
  // The date and time come from the fixed clock, and the market from the dialog's A-share default,
  // not from buy().
  EXPECT_EQ(t.tradeDate, DateTime::local(2026, 3, 14, 10, 0));
  EXPECT_EQ(t.market, TradeMarket::cnStock);
  EXPECT_EQ(t.reason, "定投");
  EXPECT_EQ(t.plannedHoldDays, 30);
  EXPECT_EQ(t.stopLoss, "3.2");
  // Take profit was never filled in, so it is stored as missing.
  EXPECT_EQ(t.takeProfit, std::nullopt);
  EXPECT_EQ(t.feeMinor, 0);
  EXPECT_FALSE(t.watch);
  EXPECT_EQ(t.followedPlan, true);
}

TEST_F(TradeEditorTest, FollowedPlanCanBeClearedByChoosingItAgain) {
  auto dlg = open();
  // Pressing "no" and then "yes" moves the choice from one to the other; it does not clear it.
  dlg->followedPlanField()->press(false);
  EXPECT_EQ(dlg->followedPlanField()->value(), false);
  EXPECT_TRUE(dlg->followedPlanField()->button(false)->isChecked());
  dlg->followedPlanField()->press(true);
  EXPECT_EQ(dlg->followedPlanField()->value(), true);
  EXPECT_FALSE(dlg->followedPlanField()->button(false)->isChecked());
  // A real click on the "yes" that is already checked clears the choice, and form() then holds no
  // value.
  QTest::mouseClick(dlg->followedPlanField()->button(true), Qt::LeftButton);
  EXPECT_EQ(dlg->followedPlanField()->value(), std::nullopt);
  EXPECT_FALSE(dlg->followedPlanField()->button(true)->isChecked());
  EXPECT_EQ(dlg->form().followedPlan, std::nullopt);
}

TEST_F(TradeEditorTest, ASellTakesAReviewWithALossAndNoReason) {
  auto dlg = open();
  fillBuy(*dlg);
  // The reason is emptied before the switch to sell, and the saved sell has no reason in any case.
  dlg->setFieldText(TradeField::reason, "");
  dlg->selectSide(TradeSide::sell);
  EXPECT_TRUE(dlg->planSection()->isHidden());
  EXPECT_FALSE(dlg->reviewSection()->isHidden());
  // For a sell the reason field is removed, not only hidden.
  EXPECT_EQ(dlg->field(TradeField::reason), nullptr);
  dlg->setFieldText(TradeField::amount, "280");
  dlg->setFieldText(TradeField::emotion, "恐惧");
  // -300 in major units is stored as -30000 minor units.
  dlg->setFieldText(TradeField::realizedPnl, "-300");
  // The spaces around the review are trimmed when it is saved.
  dlg->reviewField()->setText("  跌破止损，按计划卖出  ");
  EXPECT_EQ(dlg->reviewField()->edit()->placeholderText(), "这笔卖出做得怎么样？");
  dlg->save();
  state->settleWrites();
  ASSERT_EQ(countTrades(), 1);
  const TradeRecord t = TradeRepository(testing::stateDb(*state)).listAll(ledgerId).at(0);
  EXPECT_EQ(t.side, TradeSide::sell);
  EXPECT_EQ(t.realizedPnlMinor, -30000);
  EXPECT_EQ(t.emotion, "恐惧");
  EXPECT_EQ(t.review, "跌破止损，按计划卖出");
  EXPECT_EQ(t.reason, std::nullopt);
  EXPECT_TRUE(t.watch);  // a new sell keeps the default flag
}

TEST_F(TradeEditorTest, SwitchingSideClearsTheOtherSidesColumnsOnSave) {
  // Extra plan fields are filled and watch is turned off, so the later clearing and the kept flag
  // can be seen.
  TradeValues v = buy();
  v.takeProfit = "4.2";
  v.plannedHoldDays = 90;
  v.watch = false;
  const int64_t id = save(v);
  state->settleWrites();
  auto dlg = open(stored(id));
  EXPECT_EQ(dlg->fieldText(TradeField::reason), "定投");
  EXPECT_EQ(dlg->fieldText(TradeField::holdDays), "90");
  EXPECT_FALSE(dlg->watchSwitch()->isChecked());
  dlg->selectSide(TradeSide::sell);
  dlg->setFieldText(TradeField::emotion, "冷静");
  dlg->save();
  state->settleWrites();
  // The record is read back after the save.
  TradeRecord t = stored(id);
  EXPECT_EQ(t.side, TradeSide::sell);
  EXPECT_EQ(t.reason, std::nullopt);
  EXPECT_EQ(t.stopLoss, std::nullopt);
  EXPECT_EQ(t.takeProfit, std::nullopt);
  EXPECT_EQ(t.plannedHoldDays, std::nullopt);
  EXPECT_EQ(t.emotion, "冷静");
  EXPECT_FALSE(t.watch);  // a sell keeps the stored flag

  // And back: the review goes.
  auto again = open(t);
  // The dialog is reopened on the record as read back, and the trade is switched to a buy again.
  again->selectSide(TradeSide::buy);
  again->setFieldText(TradeField::reason, "再买");
  again->save();
  state->settleWrites();
  t = stored(id);
  EXPECT_EQ(t.emotion, std::nullopt);
  EXPECT_EQ(t.reason, "再买");
}

TEST_F(TradeEditorTest, AdvicePickerOffersOpenItemsAndKeepsALinkedDoneOne) {
  const int64_t session = adviceSession();
  // The newline in this text shows as a space in the picker.
  const int64_t older = actionItem(session, "减仓白酒\n到 10% 以下");
  const int64_t newer = actionItem(session, "买入沪深300");
  auto dlg = open();
  ASSERT_NE(dlg->advicePicker(), nullptr);
  // "不关联", the no-link choice, is at index 0. Open items follow newest first, so the newer item
  // comes before the older one.
  EXPECT_EQ(advices(dlg->advicePicker()), (QStringList{"不关联", "买入沪深300", "减仓白酒 到 10% 以下"}));
  EXPECT_EQ(dlg->advicePicker()->currentIndex(), 0);
  dlg->advicePicker()->setCurrentIndex(2);
  // setCurrentIndex alone does not emit activated, which Qt sends only for user picks, so the test
  // emits it to reach the dialog's handler.
  emit dlg->advicePicker()->activated(2);
  EXPECT_EQ(dlg->form().adviceActionId, older);

  // A trade linked to an item that was marked done since: still shown, and chosen.
  TradeValues v = buy();
  v.adviceActionId = older;
  const int64_t id = save(v);
  state->settleWrites();
  // The item is marked done after the trade has linked it, and the flush lets the open dialogs
  // reload their pickers.
  AdviceRepository(testing::stateDb(*state)).setActionDone(older, true);
  state->flushChanges();
  // The first dialog still lists the done item, with the done suffix, because its form had picked
  // it.
  EXPECT_EQ(advices(dlg->advicePicker()), (QStringList{"不关联", "买入沪深300", "减仓白酒 到 10% 以下（已完成）"}));
  auto edit = open(stored(id));
  ASSERT_NE(edit->advicePicker(), nullptr);
  EXPECT_EQ(advices(edit->advicePicker()), (QStringList{"不关联", "买入沪深300", "减仓白酒 到 10% 以下（已完成）"}));
  EXPECT_EQ(edit->advicePicker()->currentText(), "减仓白酒 到 10% 以下（已完成）");
  // "不关联" unlinks.
  edit->advicePicker()->setCurrentIndex(0);
  emit edit->advicePicker()->activated(0);
  edit->save();
  state->settleWrites();
  EXPECT_EQ(stored(id).adviceActionId, std::nullopt);
  (void)newer;
}

TEST_F(TradeEditorTest, AFailedSaveIsAToastAndTheDialogKeepsTheInput) {
  const int64_t id = save(buy());
  state->settleWrites();
  auto dlg = open(stored(id));
  dlg->setFieldText(TradeField::name, "改过的名字");
  // Deleted meanwhile (by an agent, say): the save is refused, not reported as done.
  TradeRepository(testing::stateDb(*state)).remove(id);
  state->flushChanges();
  dlg->save();
  state->settleWrites();
  EXPECT_EQ(toast(dlg.get()), "交易不存在");
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->fieldText(TradeField::name), "改过的名字");
  EXPECT_EQ(countTrades(), 0);

  // A database refusal (the linked item went away) is a toast too.
  const int64_t item = actionItem(adviceSession(), "买入");
  auto fresh = open();
  fillBuy(*fresh);
  fresh->setFieldText(TradeField::amount, "350");
  fresh->chooseAdviceAction(item);
  // Foreign keys are turned off so the action rows can be deleted while the picked id stays in the
  // form. They are turned back on so the trade insert is checked against the missing item.
  testing::stateDb(*state).run("PRAGMA foreign_keys = OFF");
  testing::stateDb(*state).run("DELETE FROM advice_actions");
  testing::stateDb(*state).run("PRAGMA foreign_keys = ON");
  fresh->save();
  state->settleWrites();
  // Only that a toast shows is checked, not its wording.
  EXPECT_FALSE(toast(fresh.get()).isEmpty());
  EXPECT_TRUE(fresh->isVisible());
  EXPECT_EQ(fresh->fieldText(TradeField::symbol), "510300");
  EXPECT_EQ(countTrades(), 0);
}

TEST_F(TradeEditorTest, DeleteAsksWithTheSideAndSymbol) {
  const int64_t id = save(buy());
  state->settleWrites();
  auto dlg = open(stored(id));
  ASSERT_NE(dlg->deleteButton(), nullptr);
  EXPECT_EQ(dlg->deleteButton()->text(), "删除");
  QString asked;
  // The handler catches the next modal, joins each of its label texts with "|", and closes it
  // without confirming.
  onModal([&](QWidget* confirm) {
    for (auto* l : confirm->findChildren<QLabel*>()) asked += l->text() + "|";
    confirm->close();  // not confirmed
  });
  dlg->remove();
  state->settleWrites();
  EXPECT_TRUE(asked.contains("删除交易"));
  EXPECT_TRUE(asked.contains("删除这笔买入「510300」？"));
  EXPECT_EQ(countTrades(), 1);
  // This time the confirm button is clicked.
  onModal([](QWidget* confirm) { testing::buttonNamed(confirm, "confirmButton")->click(); });
  dlg->remove();
  state->settleWrites();
  EXPECT_EQ(countTrades(), 0);
  // A confirmed delete closes the dialog as accepted.
  EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

TEST_F(TradeEditorTest, APickedDayIsMidnightOfThatDay) {
  auto dlg = open();
  // A picked day drops the clock's 10:00, so the form holds midnight of that day.
  dlg->applyPickedDate(2026, 2, 27);
  EXPECT_EQ(dlg->dateButton()->text(), "2026-02-27");
  EXPECT_EQ(dlg->form().date, DateTime::local(2026, 2, 27));
}

// An agent may record a buy without a reason: the window edits it like any other, and a price of
// 0 (stored before the rule) is marked under the price alone.
TEST_F(TradeEditorTest, AnAgentsBuyWithoutAReasonIsSavedWhenAnotherFieldChanges) {
  TradeValues agents = buy();
  agents.reason.reset();
  // The fixture's save flushes, so the dialog opens on the stored record without a reason.
  const int64_t id = save(agents);
  auto dlg = open(stored(id));
  dlg->setFieldText(TradeField::name, "沪深300ETF 华泰柏瑞");
  dlg->save();
  state->settleWrites();
  // Changing another field of a stored buy that has no reason is not held back by the reason rule.
  EXPECT_EQ(dlg->shownError(TradeField::reason), std::nullopt);
  EXPECT_EQ(stored(id).name, "沪深300ETF 华泰柏瑞");
  EXPECT_EQ(stored(id).reason, std::nullopt);

  auto again = open(stored(id));
  // The price is set to 0 on a stored record whose quantity is 100.
  again->setFieldText(TradeField::price, "0");
  again->save();
  state->settleWrites();
  EXPECT_EQ(again->shownError(TradeField::price), "必须大于 0");
  EXPECT_EQ(again->shownError(TradeField::quantity), std::nullopt) << "数量 100 is not at fault";
  // The refused save left the stored price at 3.5.
  EXPECT_EQ(stored(id).price, "3.5");
}

}  // namespace
}  // namespace vellumar
