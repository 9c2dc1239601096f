// The transaction editor over a real ledger: its state handlers, fields, checks and saving.
#include <gtest/gtest.h>

#include "support/qt_print.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>

#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "shared/widgets/segmented_buttons.h"
#include "features/transaction/ui/tx_editor_dialog.h"
#include "shared/widgets/feedback.h"
#include "support/held_ledger.h"
#include "tx_ui_fixture.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using testing::onModal;

class TxEditorDialogTest : public testing::TxUiTest {
 protected:
  std::unique_ptr<TxEditorDialog> open(std::optional<TxRecord> record = std::nullopt) {
    auto dlg = std::make_unique<TxEditorDialog>(*state, std::move(record));
    dlg->show();
    QApplication::processEvents();
    return dlg;
  }
  // Picks an entry the way a click does (the combo box's activation).
  static void pick(PickerField* field, std::optional<int64_t> id) {
    const auto ids = field->entryIds();
    for (int i = 0; i < int(ids.size()); ++i)
      if (ids[i] == id) {
        field->combo()->setCurrentIndex(i);
        emit field->combo()->activated(i);
        QApplication::processEvents();
        return;
      }
    FAIL() << "no entry";
  }
  static QString toast(QWidget* w) { return visibleToastText(w).value_or(QString()); }
  // The message the field shows under its input now (empty: none).
  static QString shownMessage(QWidget* field) {
    for (auto* l : field->findChildren<QLabel*>())
      if (l->property("role") == "fieldError" && l->isVisible()) return l->text();
    return QString();
  }
  TxRecord stored(int64_t id) { return *TransactionRepository(testing::stateDb(*state)).byId(id); }
  std::string ledgerPath() const { return (dir / "ledger.sqlite").string(); }
  // The amounts stored, in the order they were stored.
  std::vector<int64_t> storedAmounts() {
    std::vector<int64_t> out;
    auto st = testing::stateDb(*state).prepare("SELECT amount_minor FROM transactions ORDER BY id");
    while (st.step()) out.push_back(st.columnInt64(0));
    return out;
  }
  // A new entry's dialog, active (its keys reach it), with a category and the card chosen.
  std::unique_ptr<TxEditorDialog> openActive() {
    auto dlg = open();
    QApplication::setActiveWindow(dlg.get());
    pick(dlg->categoryField(), categoryId("三餐"));
    pick(dlg->accountField(), card);
    return dlg;
  }
  static void ctrlEnter(TxEditorDialog* dlg) {
    QTest::keyClick(dlg->amountField()->edit(), Qt::Key_Return, Qt::ControlModifier);
    QApplication::processEvents();
  }
  static void type(QLineEdit* edit, const char* text) {
    edit->setFocus();
    QTest::keyClicks(edit, QString::fromUtf8(text));
  }
  // 8.01 sent while another program held the ledger's lock past the busy time-out, 8.02 typed
  // meanwhile: the refused 8.01 waits on its line; the lock is free again.
  std::unique_ptr<TxEditorDialog> openWithARefusedEntryWaiting() {
    auto dlg = openActive();
    testing::HeldLedger lock(ledgerPath());
    type(dlg->amountField()->edit(), "8.01");
    ctrlEnter(dlg.get());
    type(dlg->amountField()->edit(), "8.02");
    state->settleWrites();
    QApplication::processEvents();
    return dlg;
  }
};

TEST_F(TxEditorDialogTest, NewTransactionStartsAsAnExpenseNow) {
  clock::ScopedFixedClock fixed(DateTime::local(2025, 3, 5, 14, 30));
  auto dlg = open();
  EXPECT_EQ(dlg->windowTitle(), "记一笔");
  EXPECT_EQ(dlg->findChild<QLabel*>("dialogTitle")->text(), "记一笔");
  EXPECT_EQ(dlg->type(), TxType::expense);
  EXPECT_EQ(dlg->typeButtons()->selected(), 0);
  EXPECT_EQ(dlg->typeButtons()->button(0)->text(), "支出");
  EXPECT_EQ(dlg->typeButtons()->button(2)->text(), "转账");
  EXPECT_EQ(dlg->occurredAt(), DateTime::local(2025, 3, 5, 14, 30));
  EXPECT_EQ(dlg->dateButton()->text(), "2025-03-05");
  EXPECT_TRUE(dlg->amountField()->text().isEmpty());
  EXPECT_TRUE(dlg->noteEdit()->text().isEmpty());
  ASSERT_NE(dlg->saveAgainButton(), nullptr);
  EXPECT_EQ(dlg->saveAgainButton()->text(), "保存并再记一笔");
  ASSERT_NE(dlg->categoryField(), nullptr);
  EXPECT_FALSE(dlg->categoryField()->value());
  ASSERT_NE(dlg->accountField(), nullptr);
  EXPECT_EQ(dlg->accountField()->entryTexts().value(0), "不关联账户");
  EXPECT_EQ(dlg->accountField()->entryTexts().value(1), "招行卡（招商银行 · CNY）  1,000.00");
  EXPECT_EQ(dlg->accountField()->entryTexts().value(2), "美元户（USD）  500.00");
  EXPECT_EQ(dlg->sourceAccountField(), nullptr);
}

TEST_F(TxEditorDialogTest, CategoryEntriesAreThePickListRootsFirst) {
  auto dlg = open();
  const QStringList texts = dlg->categoryField()->entryTexts();
  const int food = texts.indexOf("餐饮");
  ASSERT_GE(food, 0);
  EXPECT_EQ(texts.value(food + 1), "三餐");
  EXPECT_TRUE(texts.contains("其他支出"));
  EXPECT_FALSE(texts.contains("工资"));
  EXPECT_TRUE(dlg->categoryField()->combo()->itemData(food, Qt::FontRole).value<QFont>().bold() ||
              dlg->categoryField()->combo()->itemData(food, Qt::FontRole).value<QFont>().weight() >= QFont::DemiBold);
}

TEST_F(TxEditorDialogTest, SwitchingExpenseToIncomeClearsTheCategory) {
  auto dlg = open();
  pick(dlg->categoryField(), categoryId("三餐"));
  pick(dlg->accountField(), card);
  EXPECT_EQ(dlg->categoryId(), categoryId("三餐"));
  dlg->typeButtons()->button(1)->click();
  QApplication::processEvents();
  EXPECT_EQ(dlg->type(), TxType::income);
  EXPECT_FALSE(dlg->categoryId());
  ASSERT_NE(dlg->categoryField(), nullptr);
  EXPECT_FALSE(dlg->categoryField()->value());
  EXPECT_TRUE(dlg->categoryField()->entryTexts().contains("工资"));
  EXPECT_FALSE(dlg->categoryField()->entryTexts().contains("三餐"));
  EXPECT_EQ(dlg->accountId(), card);
  // Saving now asks for a category again.
  dlg->amountField()->setText("10");
  dlg->save(false);
  state->settleWrites();
  EXPECT_EQ(dlg->categoryField()->errorText().value_or(""), "请选择分类");
  EXPECT_EQ(countTx(), 0);
  EXPECT_TRUE(dlg->isVisible());
}

TEST_F(TxEditorDialogTest, SwitchingToTransferKeepsTheAccountAsSource) {
  auto dlg = open();
  pick(dlg->accountField(), card);
  dlg->typeButtons()->button(2)->click();
  QApplication::processEvents();
  EXPECT_EQ(dlg->categoryField(), nullptr);
  ASSERT_NE(dlg->sourceAccountField(), nullptr);
  EXPECT_EQ(dlg->sourceAccountField()->value(), card);
  EXPECT_FALSE(dlg->targetAccountField()->value());
  EXPECT_EQ(dlg->targetAmountField(), nullptr);
}

TEST_F(TxEditorDialogTest, CrossCurrencyTransferAsksForTheArrivingAmount) {
  auto dlg = open();
  dlg->selectType(TxType::transfer);
  pick(dlg->sourceAccountField(), usd);
  pick(dlg->targetAccountField(), card);
  ASSERT_NE(dlg->targetAmountField(), nullptr);
  EXPECT_EQ(dlg->targetAmountField()->findChild<QLabel*>("moneySuffix")->text(), "CNY");
  EXPECT_NE(dlg->targetAmountField()->findChild<QLabel*>()->text().indexOf("转入金额"), -1);
  dlg->amountField()->setText("100");
  dlg->targetAmountField()->setText("712.50");
  dlg->save(false);
  state->settleWrites();
  ASSERT_EQ(countTx(), 1);
  const TxRecord r = stored(*testing::stateDb(*state).queryInt("SELECT max(id) FROM transactions"));
  EXPECT_EQ(r.type, TxType::transfer);
  EXPECT_EQ(r.currency, "USD");
  EXPECT_EQ(r.amountMinor, 10000);
  EXPECT_EQ(r.toAmountMinor, 71250);
  EXPECT_FALSE(r.categoryId);
  EXPECT_EQ(balanceOf(usd), 40000);
  EXPECT_EQ(balanceOf(card), 171250);
  EXPECT_FALSE(dlg->isVisible());
}

TEST_F(TxEditorDialogTest, ArrivingAmountGoesWhenTheCurrenciesMatchAgain) {
  const int64_t other = addAccount("现金", 0, "CNY");
  auto dlg = open();
  dlg->selectType(TxType::transfer);
  pick(dlg->sourceAccountField(), usd);
  pick(dlg->targetAccountField(), card);
  ASSERT_NE(dlg->targetAmountField(), nullptr);
  dlg->targetAmountField()->setText("70");
  pick(dlg->sourceAccountField(), other);
  EXPECT_EQ(dlg->targetAmountField(), nullptr);
  dlg->amountField()->setText("5");
  dlg->save(false);
  state->settleWrites();
  const TxRecord r = stored(*testing::stateDb(*state).queryInt("SELECT max(id) FROM transactions"));
  EXPECT_EQ(r.currency, "CNY");
  EXPECT_FALSE(r.toAmountMinor);
  EXPECT_EQ(balanceOf(card), 100500);
}

// A transfer within one currency that an earlier build stored with an arriving amount of its own
// (200.00 sent from 招行卡, 199.00 arriving in 现金): the editor shows it as stored, not to be typed
// over; saving a new note keeps it and every balance; another amount lets it go with the field.
TEST_F(TxEditorDialogTest, AnEarlierBuildsArrivingAmountIsShownAndKeptByANoteEdit) {
  const int64_t cash = addAccount("现金", 19900, "CNY");
  testing::stateDb(*state).run("UPDATE accounts SET balance_minor = 80000 WHERE id = ?", card);
  testing::stateDb(*state).run("INSERT INTO transactions (ledger_id, type, amount_minor, currency, account_id, to_account_id, "
                        "to_amount_minor, occurred_at) VALUES (?, 'transfer', 20000, 'CNY', ?, ?, 19900, ?)",
                        ledgerId, card, cash, DateTime::local(2025, 3, 5, 9).seconds());
  const int64_t id = *testing::stateDb(*state).queryInt("SELECT max(id) FROM transactions");
  auto dlg = open(stored(id));
  ASSERT_NE(dlg->targetAmountField(), nullptr);
  EXPECT_EQ(dlg->targetAmountField()->text(), "199.00");
  EXPECT_TRUE(dlg->targetAmountField()->edit()->isReadOnly());
  EXPECT_EQ(dlg->targetAmountField()->findChild<QLabel*>("moneySuffix")->text(), "CNY");
  ASSERT_NE(dlg->storedArrivingNote(), nullptr);
  dlg->noteEdit()->setText("手续费 1 元");
  dlg->save(false);
  state->settleWrites();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(stored(id).note, "手续费 1 元");
  EXPECT_EQ(stored(id).toAmountMinor, 19900);
  EXPECT_EQ(balanceOf(cash), 19900);
  EXPECT_EQ(balanceOf(card), 80000);

  // Another amount: the arriving amount goes with its field, and the whole amount arrives.
  dlg = open(stored(id));
  dlg->amountField()->setText("300");
  EXPECT_EQ(dlg->targetAmountField(), nullptr);
  EXPECT_EQ(dlg->storedArrivingNote(), nullptr);
  dlg->amountField()->setText("200.00");
  ASSERT_NE(dlg->targetAmountField(), nullptr);  // back to the row's amount: shown again
  dlg->amountField()->setText("300");
  dlg->save(false);
  state->settleWrites();
  EXPECT_EQ(stored(id).toAmountMinor, std::nullopt);
  EXPECT_EQ(balanceOf(cash), 30000);
  EXPECT_EQ(balanceOf(card), 70000);
}

TEST_F(TxEditorDialogTest, SameAccountOnBothSidesIsRefusedAtTheTargetAccount) {
  auto dlg = open();
  QApplication::setActiveWindow(dlg.get());
  dlg->selectType(TxType::transfer);
  pick(dlg->sourceAccountField(), card);
  pick(dlg->targetAccountField(), card);
  dlg->amountField()->setText("20");
  dlg->noteEdit()->setText("还款");
  dlg->save(false);
  state->settleWrites();
  // The draft's own message, shown under the target account, which takes the focus.
  const auto errors = txDraftFromForm(dlg->form(), {}, "CNY").validate();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].field, TxField::toAccount);
  EXPECT_EQ(shownMessage(dlg->targetAccountField()), QString::fromStdString(errors[0].message));
  EXPECT_EQ(shownMessage(dlg->targetAccountField()), "转出和转入不能是同一个账户");
  EXPECT_EQ(QApplication::focusWidget(), dlg->targetAccountField()->combo());
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(countTx(), 0);
  EXPECT_EQ(dlg->amountField()->text(), "20");
  EXPECT_EQ(dlg->noteEdit()->text(), "还款");
  EXPECT_EQ(balanceOf(card), 100000);
  // Another target clears the message with the choice.
  pick(dlg->targetAccountField(), usd);
  EXPECT_EQ(shownMessage(dlg->targetAccountField()), "");
}

TEST_F(TxEditorDialogTest, TransferNeedsBothAccountsInTheForm) {
  auto dlg = open();
  dlg->selectType(TxType::transfer);
  dlg->amountField()->setText("abc");
  dlg->save(false);
  state->settleWrites();
  EXPECT_EQ(dlg->amountField()->errorText().value_or(""), "请输入有效金额");
  EXPECT_EQ(dlg->sourceAccountField()->errorText().value_or(""), "请选择账户");
  EXPECT_EQ(dlg->targetAccountField()->errorText().value_or(""), "请选择账户");
  EXPECT_EQ(countTx(), 0);
}

TEST_F(TxEditorDialogTest, AmountRules) {
  auto dlg = open();
  pick(dlg->categoryField(), categoryId("三餐"));
  for (auto [text, message] : std::vector<std::pair<QString, QString>>{
           {"", "请输入有效金额"}, {"-5", "不能为负数"}, {"0", "金额必须大于 0"}, {"0.001", "金额必须大于 0"}}) {
    dlg->amountField()->setText(text);
    dlg->save(false);
    state->settleWrites();
    EXPECT_EQ(dlg->amountField()->errorText().value_or(""), message) << text.toStdString();
    EXPECT_EQ(shownMessage(dlg->amountField()), message) << text.toStdString();
  }
  EXPECT_EQ(countTx(), 0);
}

// The editor's save goes through the repository's rules: an income that would take a balance past
// the amount bound is refused with "金额超出范围", the form stays, nothing is written.
TEST_F(TxEditorDialogTest, ABalancePastTheBoundIsRefusedAndNothingIsWritten) {
  const int64_t full = addAccount("满额账户", 1'000'000'000'000'000 - 100, "CNY");
  auto dlg = open();
  dlg->selectType(TxType::income);
  pick(dlg->categoryField(), categoryId("工资", "income"));
  pick(dlg->accountField(), full);
  dlg->amountField()->setText("2");
  dlg->save(false);
  state->settleWrites();
  EXPECT_EQ(toast(dlg.get()), "金额超出范围");
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(countTx(), 0);
  EXPECT_EQ(balanceOf(full), 1'000'000'000'000'000 - 100);
  dlg->amountField()->setText("1");
  dlg->save(false);
  state->settleWrites();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(balanceOf(full), 1'000'000'000'000'000);
}

TEST_F(TxEditorDialogTest, SaveAgainClearsAmountNoteAndCounterpartyKeepsTheRest) {
  clock::ScopedFixedClock fixed(DateTime::local(2025, 3, 5, 14, 30));
  auto dlg = open();
  dlg->applyPickedDate(2025, 3, 1);
  pick(dlg->categoryField(), categoryId("三餐"));
  pick(dlg->accountField(), card);
  dlg->amountField()->setText("23.5");
  dlg->noteEdit()->setText("午饭");
  dlg->counterpartyEdit()->setText("沙县小吃");
  dlg->saveAgainButton()->click();
  state->settleWrites();
  QApplication::processEvents();
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(toast(dlg.get()), "已保存，继续记下一笔");
  EXPECT_TRUE(dlg->amountField()->text().isEmpty());
  EXPECT_TRUE(dlg->noteEdit()->text().isEmpty());
  EXPECT_TRUE(dlg->counterpartyEdit()->text().isEmpty());
  EXPECT_EQ(dlg->type(), TxType::expense);
  EXPECT_EQ(dlg->categoryId(), categoryId("三餐"));
  EXPECT_EQ(dlg->accountId(), card);
  EXPECT_EQ(dlg->dateButton()->text(), "2025-03-01");
  EXPECT_EQ(balanceOf(card), 97650);
  // The balance shown in the account entry follows the save.
  EXPECT_EQ(dlg->accountField()->entryTexts().value(1), "招行卡（招商银行 · CNY）  976.50");
  EXPECT_EQ(dlg->accountField()->value(), card);

  const TxRecord r = stored(*testing::stateDb(*state).queryInt("SELECT max(id) FROM transactions"));
  EXPECT_EQ(r.occurredAt, DateTime::local(2025, 3, 1, 14, 30));
  EXPECT_EQ(r.note.value_or(""), "午饭");
  EXPECT_EQ(r.counterparty.value_or(""), "沙县小吃");
  // A second one on the same day.
  dlg->amountField()->setText("8");
  dlg->save(false);
  state->settleWrites();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(*testing::stateDb(*state).queryInt("SELECT count(*) FROM transactions WHERE occurred_at = ?",
                                        DateTime::local(2025, 3, 1, 14, 30).seconds()),
            2);
}

TEST_F(TxEditorDialogTest, CurrencyIsTheAccountsOrTheLedgers) {
  const int64_t hkd = addAccount("港币户", 0, "HKD");
  auto dlg = open();
  pick(dlg->categoryField(), categoryId("三餐"));
  pick(dlg->accountField(), hkd);
  dlg->amountField()->setText("50");
  dlg->save(false);
  state->settleWrites();
  EXPECT_EQ(stored(*testing::stateDb(*state).queryInt("SELECT max(id) FROM transactions")).currency, "HKD");
  auto second = open();
  pick(second->categoryField(), categoryId("三餐"));
  second->amountField()->setText("50");
  second->save(false);
  state->settleWrites();
  const TxRecord r = stored(*testing::stateDb(*state).queryInt("SELECT max(id) FROM transactions"));
  EXPECT_EQ(r.currency, "CNY");
  EXPECT_FALSE(r.accountId);
}

TEST_F(TxEditorDialogTest, HiddenAccountOnlyWhenAlreadyChosen) {
  auto fresh = open();
  for (auto id : fresh->accountField()->entryIds()) EXPECT_NE(id, hidden);
  fresh->selectType(TxType::transfer);
  for (auto id : fresh->targetAccountField()->entryIds()) EXPECT_NE(id, hidden);

  const int64_t id = addTx(TxType::expense, 1500, DateTime::local(2025, 3, 5, 9), hidden, categoryId("三餐"));
  auto dlg = open(stored(id));
  EXPECT_EQ(dlg->accountField()->value(), hidden);
  EXPECT_NE(dlg->accountField()->entryTexts().join("|").indexOf("旧钱包"), -1);
  // Choosing another account lets the hidden one go.
  pick(dlg->accountField(), card);
  for (auto e : dlg->accountField()->entryIds()) EXPECT_NE(e, hidden);
}

TEST_F(TxEditorDialogTest, EditingShowsTheRecordAndRewritesIt) {
  const int64_t id = addTx(TxType::expense, 123450, DateTime::local(2025, 3, 5, 9, 15), card, categoryId("三餐"),
                           "聚餐", "海底捞");
  testing::stateDb(*state).run("UPDATE transactions SET recurring_rule_id = NULL WHERE id = ?", id);
  setPrivacyMode(*state, true);
  auto dlg = open(stored(id));
  EXPECT_EQ(dlg->windowTitle(), "编辑流水");
  EXPECT_EQ(dlg->saveAgainButton(), nullptr);
  EXPECT_EQ(dlg->amountField()->text(), "1234.50");  // no grouping, never masked
  EXPECT_EQ(dlg->noteEdit()->text(), "聚餐");
  EXPECT_EQ(dlg->counterpartyEdit()->text(), "海底捞");
  EXPECT_EQ(dlg->categoryField()->value(), categoryId("三餐"));
  EXPECT_EQ(dlg->dateButton()->text(), "2025-03-05");
  setPrivacyMode(*state, false);
  dlg->amountField()->setText("1000");
  dlg->save(false);
  state->settleWrites();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(stored(id).amountMinor, 100000);
  EXPECT_EQ(balanceOf(card), 0);
  EXPECT_EQ(stored(id).occurredAt, DateTime::local(2025, 3, 5, 9, 15));
}

TEST_F(TxEditorDialogTest, EditingKeepsTheRecurringRule) {
  const int64_t id = addTx(TxType::expense, 500, DateTime::local(2025, 3, 5, 9), card, categoryId("三餐"));
  testing::stateDb(*state).run(
      "INSERT INTO recurring_rules (ledger_id, name, type, amount_minor, currency, day_of_month, start_month) "
      "VALUES (?, '房租', 'expense', 500, 'CNY', 5, '2025-01')",
      ledgerId);
  const int64_t rule = *testing::stateDb(*state).queryInt("SELECT max(id) FROM recurring_rules");
  testing::stateDb(*state).run("UPDATE transactions SET recurring_rule_id = ? WHERE id = ?", rule, id);
  auto dlg = open(stored(id));
  dlg->noteEdit()->setText("三月");
  dlg->save(false);
  state->settleWrites();
  EXPECT_EQ(stored(id).recurringRuleId, rule);
  EXPECT_EQ(stored(id).note.value_or(""), "三月");
}

TEST_F(TxEditorDialogTest, ArchivedCategoryShowsNothingChosen) {
  const int64_t meals = categoryId("三餐");
  const int64_t id = addTx(TxType::expense, 500, DateTime::local(2025, 3, 5, 9), card, meals);
  testing::stateDb(*state).run("UPDATE categories SET archived = 1 WHERE id = ?", meals);
  QApplication::processEvents();
  auto dlg = open(stored(id));
  EXPECT_FALSE(dlg->categoryField()->value());
  dlg->save(false);
  state->settleWrites();
  EXPECT_EQ(dlg->categoryField()->errorText().value_or(""), "请选择分类");
  EXPECT_TRUE(dlg->isVisible());
}

TEST_F(TxEditorDialogTest, PickedDayKeepsTheTimeOfDayWithinTheLimits) {
  clock::ScopedFixedClock fixed(DateTime::local(2025, 3, 5, 14, 30, 45));
  auto dlg = open();
  dlg->applyPickedDate(2024, 12, 31);
  EXPECT_EQ(dlg->occurredAt(), DateTime::local(2024, 12, 31, 14, 30, 0));
  EXPECT_EQ(dlg->dateButton()->text(), "2024-12-31");
  const auto [first, last] = TxEditorDialog::selectableDays();
  EXPECT_EQ(first, DateTime::local(2000, 1, 1));
  EXPECT_EQ(last, DateTime::local(2026, 3, 5));
  // The picker itself: cancelling changes nothing; its calendar spans the same days.
  onModal([](QWidget* picker) {
    auto* cal = picker->findChild<QCalendarWidget*>("calendar");
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(cal->minimumDate(), QDate(2000, 1, 1));
    EXPECT_EQ(cal->maximumDate(), QDate(2026, 3, 5));
    EXPECT_EQ(cal->selectedDate(), QDate(2024, 12, 31));
    QTest::keyClick(picker, Qt::Key_Escape);
  });
  dlg->dateButton()->click();
  EXPECT_EQ(dlg->occurredAt(), DateTime::local(2024, 12, 31, 14, 30, 0));
  onModal([](QWidget* picker) {
    picker->findChild<QCalendarWidget*>("calendar")->setSelectedDate(QDate(2025, 2, 1));
    for (auto* b : picker->findChildren<QPushButton*>())
      if (b->text() == "确定") b->click();
  });
  dlg->dateButton()->click();
  EXPECT_EQ(dlg->occurredAt(), DateTime::local(2025, 2, 1, 14, 30, 0));
}

TEST_F(TxEditorDialogTest, EnterSavesInAmountAndNoteOnly) {
  auto dlg = open();
  pick(dlg->categoryField(), categoryId("三餐"));
  dlg->amountField()->setText("12");
  QTest::keyClick(dlg->counterpartyEdit(), Qt::Key_Return);
  state->settleWrites();
  EXPECT_EQ(countTx(), 0);
  EXPECT_TRUE(dlg->isVisible());
  QTest::keyClick(dlg->noteEdit(), Qt::Key_Return);
  state->settleWrites();
  EXPECT_EQ(countTx(), 1);
  EXPECT_FALSE(dlg->isVisible());

  auto second = open();
  pick(second->categoryField(), categoryId("三餐"));
  second->amountField()->setText("3");
  QTest::keyClick(second->amountField()->edit(), Qt::Key_Return);
  state->settleWrites();
  EXPECT_EQ(countTx(), 2);
  EXPECT_FALSE(second->isVisible());
}

// Ctrl+Enter from any field does what "保存并再记一笔" does: saved, emptied for the next entry, the
// amount field ready for it.
TEST_F(TxEditorDialogTest, CtrlEnterSavesAndStartsTheNextEntry) {
  auto dlg = open();
  QApplication::setActiveWindow(dlg.get());
  pick(dlg->categoryField(), categoryId("三餐"));
  dlg->amountField()->setText("12");
  dlg->noteEdit()->setText("早饭");
  dlg->noteEdit()->setFocus();
  QTest::keyClick(dlg->noteEdit(), Qt::Key_Return, Qt::ControlModifier);
  state->settleWrites();
  QApplication::processEvents();
  EXPECT_EQ(countTx(), 1);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(toast(dlg.get()), "已保存，继续记下一笔");
  EXPECT_TRUE(dlg->amountField()->text().isEmpty());
  EXPECT_TRUE(dlg->noteEdit()->text().isEmpty());
  EXPECT_EQ(QApplication::focusWidget(), dlg->amountField()->edit());
  EXPECT_EQ(dlg->categoryId(), categoryId("三餐"));
  // The next one straight from the amount field, with the keypad's Enter too.
  QTest::keyClicks(dlg->amountField()->edit(), "8.5");
  QTest::keyClick(dlg->amountField()->edit(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
  state->settleWrites();
  QApplication::processEvents();
  EXPECT_EQ(countTx(), 2);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->saveAgainButton()->toolTip(), "Ctrl+Enter");

  // Editing has no next entry, and no such key.
  auto edit = open(stored(*testing::stateDb(*state).queryInt("SELECT max(id) FROM transactions")));
  EXPECT_TRUE(edit->findChildren<QShortcut*>(QStringLiteral("saveAgainShortcut")).isEmpty());
}

// Every Tab stop after "保存" lands on a control of the form that shows it has the focus (none on
// the scrolling body or the dialog itself).
TEST_F(TxEditorDialogTest, TabAfterSaveComesBackToTheFormWithAMark) {
  auto dlg = open();
  QApplication::setActiveWindow(dlg.get());
  dlg->saveButton()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(dlg->saveButton(), Qt::Key_Tab);
  QApplication::processEvents();
  QWidget* next = QApplication::focusWidget();
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next == dlg->amountField()->edit() || next->property("role") == "segment")
      << next->metaObject()->className() << " " << next->objectName().toStdString();
}

TEST_F(TxEditorDialogTest, FailingSaveShowsItsMessageAndKeepsTheDialog) {
  const int64_t id = addTx(TxType::expense, 500, DateTime::local(2025, 3, 5, 9), card, categoryId("三餐"));
  auto dlg = open(stored(id));
  QApplication::setActiveWindow(dlg.get());
  // Deleted elsewhere while the editor is open: the update fails.
  TransactionRepository(testing::stateDb(*state)).remove(id);
  dlg->amountField()->setText("6");
  dlg->saveButton()->setFocus();
  dlg->save(false);
  state->settleWrites();
  EXPECT_TRUE(dlg->isVisible());
  // Enter sends it again from there.
  EXPECT_EQ(QApplication::focusWidget(), dlg->saveButton());
  EXPECT_FALSE(toast(dlg.get()).isEmpty());
  EXPECT_EQ(dlg->amountField()->text(), "6");
  EXPECT_EQ(countTx(), 0);
  EXPECT_EQ(balanceOf(card), 100000);
}

TEST_F(TxEditorDialogTest, CancelSavesNothing) {
  auto dlg = open();
  pick(dlg->categoryField(), categoryId("三餐"));
  dlg->amountField()->setText("9");
  dlg->findChild<QPushButton*>("cancelButton")->click();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(countTx(), 0);
}

// Tab runs down the form as it stands, then to the buttons (the pickers made after the note come
// before it in the order too).
TEST_F(TxEditorDialogTest, TabOrderRunsDownTheFormThenTheButtons) {
  auto dlg = open();
  std::vector<QWidget*> expected = {dlg->amountField()->edit(), dlg->categoryField()->combo(),
                                    dlg->accountField()->combo(), dlg->dateButton(), dlg->counterpartyEdit(),
                                    dlg->noteEdit(), dlg->findChild<QPushButton*>("cancelButton"),
                                    dlg->saveAgainButton(), dlg->saveButton()};
  auto order = [&] {
    std::vector<QWidget*> seen;
    QWidget* w = dlg->amountField()->edit();
    for (int i = 0; i < 200 && seen.size() < expected.size(); ++i, w = w->nextInFocusChain())
      if (std::find(expected.begin(), expected.end(), w) != expected.end() &&
          std::find(seen.begin(), seen.end(), w) == seen.end())
        seen.push_back(w);
    return seen;
  };
  EXPECT_EQ(order(), expected);
  // A transfer's pickers take their places between the amount and the date.
  dlg->selectType(TxType::transfer);
  QApplication::processEvents();
  expected = {dlg->amountField()->edit(), dlg->sourceAccountField()->combo(), dlg->targetAccountField()->combo(),
              dlg->dateButton(), dlg->noteEdit(), dlg->saveButton()};
  const auto seen = order();
  EXPECT_EQ(seen, expected);
}

// Messages come and go under the fields without moving a row: each field keeps the line for its
// message, and the date button keeps the height of the input beside it when that field grows a line.
TEST_F(TxEditorDialogTest, TheRowsStayWhereTheyAreAsMessagesComeAndGo) {
  const int64_t wallet = addAccount("钱包", 5000, "CNY");
  auto dlg = open();
  dlg->selectType(TxType::transfer);
  auto rows = [&] {
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    std::vector<int> out;
    for (QWidget* w : std::initializer_list<QWidget*>{dlg->amountField()->edit(), dlg->sourceAccountField()->combo(),
                                                     dlg->targetAccountField()->combo(), dlg->dateButton(),
                                                     dlg->counterpartyEdit(), dlg->noteEdit()})
      out.push_back(w->mapTo(dlg->bodyWidget(), QPoint(0, 0)).y());
    out.push_back(dlg->dateButton()->height());
    return out;
  };
  const std::vector<int> before = rows();
  // The date button stands level with the counterparty's input, as tall as it.
  EXPECT_EQ(before[3], before[4]);
  EXPECT_EQ(dlg->dateButton()->height(), dlg->counterpartyEdit()->height());
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"messages shown", [&] { dlg->save(false); }},
      {"the source's message cleared", [&] { pick(dlg->sourceAccountField(), card); }},
      {"the target's message cleared", [&] { pick(dlg->targetAccountField(), wallet); }},
      {"the amount's message cleared", [&] { type(dlg->amountField()->edit(), "5"); }},
      {"a line under the counterparty", [&] { showStoredBeside(dlg->counterpartyField(), QStringLiteral("房东")); }},
  };
  for (const auto& [what, step] : steps) {
    step();
    std::vector<int> now = rows();
    if (std::string(what) == "a line under the counterparty") {
      // Only what stands below that row moves down.
      EXPECT_EQ(now[6], before[6]) << what;
      EXPECT_EQ(std::vector<int>(now.begin(), now.begin() + 5), std::vector<int>(before.begin(), before.begin() + 5))
          << what;
    } else {
      EXPECT_EQ(now, before) << what;
    }
  }
}

// A field that appears (the arriving amount) and a message under it make the dialog taller; the
// form never gets a scroll bar of its own, so the note stays in view.
TEST_F(TxEditorDialogTest, TheDialogGrowsWithTheArrivingAmountAndItsMessage) {
  auto dlg = open();
  dlg->selectType(TxType::transfer);
  pick(dlg->sourceAccountField(), usd);
  QApplication::processEvents();
  const int before = dlg->height();
  pick(dlg->targetAccountField(), card);
  dlg->amountField()->setText("100");
  dlg->save(false);  // the arriving amount is empty: its message shows
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  ASSERT_NE(dlg->targetAmountField(), nullptr);
  EXPECT_EQ(dlg->targetAmountField()->errorText().value_or(""), "请输入有效金额");
  EXPECT_GT(dlg->height(), before);
  EXPECT_FALSE(dlg->scrollArea()->verticalScrollBar()->isVisible());
  const QRect note(dlg->noteEdit()->mapTo(dlg.get(), QPoint(0, 0)), dlg->noteEdit()->size());
  EXPECT_TRUE(dlg->rect().contains(note));
}

}  // namespace
}  // namespace vellumar

namespace vellumar {
namespace {

// A fast bookkeeper goes on typing while another program holds the ledger's write lock: each
// entry leaves the fields when it is sent, what is typed next stays when the earlier one lands, and
// an entry sent while another waits is stored after it, once each.
TEST_F(TxEditorDialogTest, EntriesSentWhileAnotherProgramHoldsTheLockLandInOrderAndKeepWhatFollows) {
  auto dlg = openActive();
  testing::HeldLedger lock(ledgerPath());
  type(dlg->amountField()->edit(), "8.01");
  ctrlEnter(dlg.get());
  // Sent and waiting: the fields are free for the next entry at once, and the dialog says so.
  ASSERT_NE(dlg->savingNote(), nullptr);
  EXPECT_EQ(dlg->savingNote()->text(), "正在保存…");
  EXPECT_TRUE(dlg->amountField()->text().isEmpty());
  EXPECT_EQ(QApplication::focusWidget(), dlg->amountField()->edit());
  type(dlg->amountField()->edit(), "8.02");
  dlg->noteEdit()->setText("咖啡");
  ctrlEnter(dlg.get());
  EXPECT_EQ(dlg->savesInFlight(), 2);
  EXPECT_EQ(dlg->savingNote()->text(), "正在保存 2 笔…");
  // Typed, not sent.
  type(dlg->amountField()->edit(), "8.03");
  EXPECT_EQ(countTx(), 0);

  lock.release();  // "COMMIT;" in the other program
  state->settleWrites();
  QApplication::processEvents();
  EXPECT_EQ(storedAmounts(), (std::vector<int64_t>{801, 802}));
  EXPECT_EQ(stored(*testing::stateDb(*state).queryInt("SELECT max(id) FROM transactions")).note.value_or(""), "咖啡");
  EXPECT_EQ(dlg->amountField()->text(), "8.03");
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->savingNote(), nullptr);
  EXPECT_EQ(balanceOf(card), 100000 - 801 - 802);
}

// Refused (the lock held past the busy time-out), the entry comes back into the empty fields with
// the words why, and the focus stands on "保存", where Enter sends it again.
TEST_F(TxEditorDialogTest, ARefusedEntryComesBackWithTheWordsAndEnterOnSaveSendsItAgain) {
  auto dlg = openActive();
  auto lock = std::make_unique<testing::HeldLedger>(ledgerPath());
  type(dlg->amountField()->edit(), "8.01");
  dlg->noteEdit()->setText("早饭");
  dlg->saveButton()->click();
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_TRUE(dlg->amountField()->text().isEmpty());
  state->settleWrites();  // the busy time-out runs out
  QApplication::processEvents();
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(toast(dlg.get()), "账本正被其他程序写入，请稍后再试");
  EXPECT_EQ(dlg->amountField()->text(), "8.01");
  EXPECT_EQ(dlg->noteEdit()->text(), "早饭");
  EXPECT_EQ(dlg->categoryId(), categoryId("三餐"));
  EXPECT_EQ(QApplication::focusWidget(), dlg->saveButton());
  EXPECT_EQ(dlg->savingNote(), nullptr);
  EXPECT_EQ(countTx(), 0);

  lock.reset();
  QTest::keyClick(dlg->saveButton(), Qt::Key_Return);
  state->settleWrites();
  QApplication::processEvents();
  EXPECT_EQ(storedAmounts(), (std::vector<int64_t>{801}));
  EXPECT_FALSE(dlg->isVisible());
}

// Refused while the next entry is already being typed: the refused one waits on a line of its own,
// with the words, and "取回" swaps it with what the fields hold; nothing typed is dropped.
TEST_F(TxEditorDialogTest, ARefusedEntryWaitsBesideTheNextOneUntilItIsTakenBack) {
  auto dlg = openWithARefusedEntryWaiting();
  EXPECT_EQ(dlg->amountField()->text(), "8.02");
  EXPECT_EQ(dlg->returnedCount(), 1);
  ASSERT_NE(dlg->returnedNote(), nullptr);
  EXPECT_EQ(dlg->returnedNote()->text(), "未保存：8.01（账本正被其他程序写入，请稍后再试）");

  dlg->takeBackButton()->click();
  EXPECT_EQ(dlg->amountField()->text(), "8.01");
  EXPECT_EQ(dlg->returnedCount(), 1);
  // What the fields held was never sent: the line says so, not that a save failed.
  EXPECT_EQ(dlg->returnedNote()->text(), "未发送：8.02");
  ctrlEnter(dlg.get());
  dlg->takeBackButton()->click();
  EXPECT_EQ(dlg->amountField()->text(), "8.02");
  EXPECT_EQ(dlg->takeBackButton(), nullptr);
  ctrlEnter(dlg.get());
  state->settleWrites();
  EXPECT_EQ(storedAmounts(), (std::vector<int64_t>{801, 802}));
}

// Escape with an entry waiting on its line asks first: "取消" keeps the dialog and the entry, the
// confirmation drops it and closes.
TEST_F(TxEditorDialogTest, EscapeWithAnEntryWaitingOnItsLineAsksBeforeDroppingIt) {
  auto dlg = openWithARefusedEntryWaiting();
  ASSERT_EQ(dlg->returnedCount(), 1);
  QString asked;
  onModal([&](QWidget* question) {
    for (auto* l : question->findChildren<QLabel*>()) asked += l->text() + "|";
    question->findChild<QPushButton*>("cancelButton")->click();
  });
  QTest::keyClick(dlg->amountField()->edit(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(asked.contains("还有 1 笔流水没有保存")) << asked.toStdString();
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->returnedCount(), 1);

  onModal([](QWidget* question) { question->findChild<QPushButton*>("confirmButton")->click(); });
  QTest::keyClick(dlg->amountField()->edit(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(countTx(), 0);
}

// Closed while the next entry waits behind another program's lock, with a refused one waiting on
// its line: once the save lands the dialog asks, as Escape does with nothing on its way, whichever
// way the close was asked ("取消" keeps the entry that waits, the confirmation drops it).
TEST_F(TxEditorDialogTest, ACloseAskedWhileTheNextEntrySavesAsksBeforeDroppingTheOneWaiting) {
  const std::pair<const char*, std::function<void(TxEditorDialog*)>> closes[] = {
      {"Escape", [](TxEditorDialog* d) { QTest::keyClick(d->amountField()->edit(), Qt::Key_Escape); }},
      {"取消", [](TxEditorDialog* d) { d->findChild<QPushButton*>("cancelButton")->click(); }},
      {"×", [](TxEditorDialog* d) { d->close(); }},
  };
  for (const auto& [how, close] : closes) {
    SCOPED_TRACE(how);
    testing::stateDb(*state).exec("DELETE FROM transactions");
    auto dlg = openWithARefusedEntryWaiting();
    ASSERT_EQ(dlg->returnedCount(), 1);
    auto lock = std::make_unique<testing::HeldLedger>(ledgerPath());
    ctrlEnter(dlg.get());  // 8.02 goes, and waits for the lock
    close(dlg.get());
    QApplication::processEvents();
    EXPECT_TRUE(dlg->isVisible());
    QString asked;
    onModal([&](QWidget* question) {
      for (auto* l : question->findChildren<QLabel*>()) asked += l->text() + "|";
      question->findChild<QPushButton*>("cancelButton")->click();
    });
    lock->release();
    state->settleWrites();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty(); }, 3000));
    QApplication::processEvents();
    EXPECT_TRUE(asked.contains("还有 1 笔流水没有保存")) << asked.toStdString();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->returnedCount(), 1);
    EXPECT_EQ(storedAmounts(), (std::vector<int64_t>{802}));
    ASSERT_NE(dlg->takeBackButton(), nullptr);
    dlg->takeBackButton()->click();
    EXPECT_EQ(dlg->amountField()->text(), "8.01");
  }
}

// The question names the entries that would go as their line does, without a bracket in a bracket.
TEST_F(TxEditorDialogTest, TheQuestionBeforeDroppingEntriesNamesThemWithoutNestedBrackets) {
  auto dlg = openWithARefusedEntryWaiting();
  QString asked;
  onModal([&](QWidget* question) {
    asked = question->findChild<QLabel*>("confirmMessage")->text();
    question->findChild<QPushButton*>("cancelButton")->click();
  });
  QTest::keyClick(dlg->amountField()->edit(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_EQ(asked, "还有 1 笔流水没有保存：8.01（账本正被其他程序写入，请稍后再试）。关闭后不再保留。");
  int depth = 0, deepest = 0;
  for (QChar c : asked) {
    if (c == QChar(0xFF08)) deepest = std::max(deepest, ++depth);
    if (c == QChar(0xFF09)) --depth;
  }
  EXPECT_EQ(deepest, 1) << asked.toStdString();
}

// Escape while the save is on its way, and the save refused: the dialog stays, and says why on
// itself (not only in a toast that goes) until the person's next key.
TEST_F(TxEditorDialogTest, AClosePutOffByARefusedSaveSaysWhyUntilThePersonActs) {
  auto dlg = openActive();
  auto lock = std::make_unique<testing::HeldLedger>(ledgerPath());
  type(dlg->amountField()->edit(), "8.01");
  dlg->saveButton()->click();
  QTest::keyClick(dlg->amountField()->edit(), Qt::Key_Escape);
  state->settleWrites();
  QApplication::processEvents();
  lock.reset();
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->amountField()->text(), "8.01");
  ASSERT_NE(dlg->savingNote(), nullptr);
  EXPECT_EQ(dlg->savingNote()->text(), "未关闭：保存未成功（账本正被其他程序写入，请稍后再试）");
  // Past the toast's time it still stands.
  QTest::qWait(4300);
  ASSERT_NE(dlg->savingNote(), nullptr);
  QTest::keyClick(dlg->amountField()->edit(), Qt::Key_Left);
  EXPECT_EQ(dlg->savingNote(), nullptr);
}

// Enter on the closed account picker saves, as in the amount and the note.
TEST_F(TxEditorDialogTest, EnterOnTheAccountPickerSaves) {
  auto dlg = openActive();
  dlg->amountField()->setText("12");
  dlg->accountField()->combo()->setFocus();
  QTest::keyClick(dlg->accountField()->combo(), Qt::Key_Return);
  state->settleWrites();
  EXPECT_EQ(countTx(), 1);
  EXPECT_FALSE(dlg->isVisible());
}

// Escape and the title bar's × do not drop a save on its way: the dialog says it closes once the
// save has landed, and does.
TEST_F(TxEditorDialogTest, ClosingWithASaveOnItsWayWaitsForIt) {
  auto dlg = openActive();
  testing::HeldLedger lock(ledgerPath());
  type(dlg->amountField()->edit(), "8.01");
  ctrlEnter(dlg.get());
  QTest::keyClick(dlg->amountField()->edit(), Qt::Key_Escape);
  dlg->close();
  QApplication::processEvents();
  EXPECT_TRUE(dlg->isVisible());
  ASSERT_NE(dlg->savingNote(), nullptr);
  EXPECT_EQ(dlg->savingNote()->text(), "正在保存…保存后关闭");
  lock.release();
  state->settleWrites();
  QApplication::processEvents();
  EXPECT_EQ(storedAmounts(), (std::vector<int64_t>{801}));
  EXPECT_FALSE(dlg->isVisible());
}

}  // namespace
}  // namespace vellumar
