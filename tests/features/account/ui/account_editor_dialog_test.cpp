// The account editor on a real ledger: starting values, the type deciding kind and fields,
// holdings giving the balance, the kind-conflict question and saving.
#include "features/account/ui/account_editor_dialog.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTest>

#include "features/account/ui/account_group_dialogs.h"
#include "shared/widgets/choice_fields.h"
#include "shared/widgets/form_text_field.h"
#include "features/account/ui/account_ui_fixture.h"
#include "shared/widgets/money_field.h"
#include "shared/widgets/feedback.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using testing::AccountUiTest;

// Selecting everything and deleting it first makes the typed text replace the field's content
// instead of adding to it.
void typeInto(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  edit->del();
  testing::typeKeys(edit, text);
}

class AccountEditorTest : public AccountUiTest {};

// A new account opens as plain cash with the defaults checked here. The test then saves it and
// reads it back from the ledger.
TEST_F(AccountEditorTest, NewAccountStartsAsPlainCash) {
  AccountEditorDialog dlg(*state, std::nullopt);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("新建账户"));
  EXPECT_EQ(dlg.typeEdit()->text(), QStringLiteral("流动资金"));
  EXPECT_EQ(dlg.effectiveKind(), AccountKind::cash);
  EXPECT_FALSE(dlg.isCustomType());
  EXPECT_EQ(dlg.balanceField()->text(), QStringLiteral("0"));
  EXPECT_EQ(dlg.currencyCombo()->currentText(), QStringLiteral("CNY"));
  EXPECT_TRUE(dlg.includeInStatsSwitch()->isChecked());
  // Cash shows the maturity date but neither the holdings section nor the bill and repay days.
  EXPECT_FALSE(dlg.holdingSection()->isVisibleTo(&dlg));
  EXPECT_FALSE(dlg.daysRow()->isVisibleTo(&dlg));
  EXPECT_TRUE(dlg.maturityButton()->isVisibleTo(&dlg));
  EXPECT_EQ(dlg.maturityButton()->text(), QStringLiteral("到期日（可选）"));
  EXPECT_FALSE(dlg.groupField()->isVisibleTo(&dlg));  // no custom type, no cash group yet
  // The type is a drop-down that takes text: its arrow offers every type in use; no hint repeats
  // its field's label, and none is missing.
  EXPECT_EQ(dlg.typeField()->presetAction()->toolTip(), QStringLiteral("选择预设"));
  EXPECT_TRUE(dlg.typeField()->presets().contains(QStringLiteral("流动资金")));
  // Each hint must be non-empty and must not repeat its label. Neither may the label start with
  // the hint, nor the hint start with the label's first word.
  for (FormTextField* f : {dlg.nameField(), dlg.institutionField(), dlg.rateField(), dlg.noteField()}) {
    const QString hint = f->edit()->placeholderText();
    const QString label = f->findChild<QLabel*>()->text();
    EXPECT_FALSE(hint.isEmpty()) << label.toStdString();
    EXPECT_FALSE(label.startsWith(hint) || hint.startsWith(label.section(QLatin1Char(' '), 0, 0)))
        << label.toStdString() << " / " << hint.toStdString();
  }

  typeInto(dlg.nameField()->edit(), QStringLiteral("  工资卡 "));
  ASSERT_TRUE(dlg.save());
  // The write is settled before the ledger is read, so the saved row is there to list.
  state->settleWrites();
  const auto accounts = AccountRepository(testing::stateDb(*state)).listOrdered(ledger);
  ASSERT_EQ(accounts.size(), 1u);
  // The name is stored trimmed, and a built-in type leaves kindLabel unset.
  EXPECT_EQ(accounts[0].name, "工资卡");
  EXPECT_EQ(accounts[0].kind, AccountKind::cash);
  EXPECT_FALSE(accounts[0].kindLabel.has_value());
  EXPECT_EQ(accounts[0].balanceMinor, 0);
}

TEST_F(AccountEditorTest, TypingLiabilitySwitchesToTheLiabilityFields) {
  AccountEditorDialog dlg(*state, std::nullopt);
  typeInto(dlg.typeEdit(), QStringLiteral("负债"));
  EXPECT_EQ(dlg.effectiveKind(), AccountKind::liability);
  EXPECT_EQ(dlg.chosenKind(), AccountKind::liability);
  EXPECT_TRUE(dlg.daysRow()->isVisibleTo(&dlg));
  EXPECT_FALSE(dlg.maturityButton()->isVisibleTo(&dlg));
  EXPECT_FALSE(dlg.holdingSection()->isVisibleTo(&dlg));
  EXPECT_TRUE(dlg.balanceField()->findChild<QLabel*>()->text() == QStringLiteral("当前欠款"));
  // Index 0 is "无" and indices 1 to 31 are the days, so an index equals its day.
  EXPECT_EQ(dlg.billDayCombo()->count(), 32);
  EXPECT_EQ(dlg.billDayCombo()->itemText(0), QStringLiteral("无"));
  EXPECT_EQ(dlg.billDayCombo()->itemText(31), QStringLiteral("每月 31 日"));

  // Liability fields are stored; a maturity date picked before is not.
  dlg.setMaturityDate(QDate(2030, 1, 1));
  typeInto(dlg.nameField()->edit(), QStringLiteral("信用卡"));
  // "1200.5" is read as 1200.50 and stored as 120050 minor units.
  dlg.balanceField()->setText(QStringLiteral("1200.5"));
  dlg.billDayCombo()->setCurrentIndex(5);
  // setCurrentIndex alone does not emit QComboBox::activated, which Qt sends only on a user's
  // pick, so the test emits it itself.
  emit dlg.billDayCombo()->activated(5);
  dlg.repayDayCombo()->setCurrentIndex(23);
  emit dlg.repayDayCombo()->activated(23);
  typeInto(dlg.rateField()->edit(), QStringLiteral("18"));
  ASSERT_TRUE(dlg.save());
  state->settleWrites();
  const auto a = AccountRepository(testing::stateDb(*state)).listOrdered(ledger).front();
  EXPECT_EQ(a.kind, AccountKind::liability);
  EXPECT_EQ(a.balanceMinor, 120050);
  EXPECT_EQ(a.billDay, 5);
  EXPECT_EQ(a.repayDay, 23);
  EXPECT_EQ(a.rate, std::optional<std::string>("18"));
  // The maturity date set while the type was already a liability is not stored.
  EXPECT_FALSE(a.maturityDate.has_value());
}

TEST_F(AccountEditorTest, PresetStaysACustomTypeOfItsKind) {
  AccountEditorDialog dlg(*state, std::nullopt);
  typeInto(dlg.typeEdit(), QStringLiteral("余额宝"));
  EXPECT_TRUE(dlg.isCustomType());
  EXPECT_EQ(dlg.effectiveKind(), AccountKind::cash);
  EXPECT_TRUE(dlg.groupField()->isVisibleTo(&dlg));  // custom type: all kinds and groups offered
  // For a custom type the group field lists the 6 kinds plus the new-group entry, since the ledger
  // has no groups yet.
  EXPECT_EQ(dlg.groupField()->combo()->count(), 6 + 1);
  typeInto(dlg.nameField()->edit(), QStringLiteral("零钱理财"));
  ASSERT_TRUE(dlg.save());
  state->settleWrites();
  const auto a = AccountRepository(testing::stateDb(*state)).listOrdered(ledger).front();
  EXPECT_EQ(a.kind, AccountKind::cash);
  EXPECT_EQ(a.kindLabel, std::optional<std::string>("余额宝"));
}

TEST_F(AccountEditorTest, QuantityTimesLatestPriceGivesTheBalance) {
  AccountEditorDialog dlg(*state, std::nullopt);
  typeInto(dlg.typeEdit(), QStringLiteral("指数基金"));
  EXPECT_EQ(dlg.effectiveKind(), AccountKind::equity);
  ASSERT_TRUE(dlg.holdingSection()->isVisibleTo(&dlg));
  typeInto(dlg.quantityField()->edit(), QStringLiteral("100"));
  typeInto(dlg.latestPriceField()->edit(), QStringLiteral("3.5"));
  // The balance is quantity × latest price: 100 × 3.5 = 350.00.
  EXPECT_EQ(dlg.balanceField()->text(), QStringLiteral("350.00"));
  typeInto(dlg.costPriceField()->edit(), QStringLiteral("3"));  // the cost does not enter it
  EXPECT_EQ(dlg.balanceField()->text(), QStringLiteral("350.00"));
  typeInto(dlg.latestPriceField()->edit(), QStringLiteral("abc"));
  // A latest price that is no number leaves the last computed balance in place.
  EXPECT_EQ(dlg.balanceField()->text(), QStringLiteral("350.00"));
  typeInto(dlg.nameField()->edit(), QStringLiteral("沪深300"));
  EXPECT_FALSE(dlg.save());  // "abc" is no number
  // The refusal shows under the latest price field.
  EXPECT_EQ(dlg.latestPriceField()->errorText().value_or(""), QStringLiteral("请输入数字"));
  typeInto(dlg.latestPriceField()->edit(), QStringLiteral("3.5"));
  ASSERT_TRUE(dlg.save());
  state->settleWrites();
  const auto a = AccountRepository(testing::stateDb(*state)).listOrdered(ledger).front();
  // The balance 350.00 is stored as 35000.
  EXPECT_EQ(a.balanceMinor, 35000);
  EXPECT_EQ(a.quantity, std::optional<std::string>("100"));
  EXPECT_EQ(a.costPrice, std::optional<std::string>("3"));
}

TEST_F(AccountEditorTest, InvalidFieldsKeepTheDialogOpen) {
  AccountEditorDialog dlg(*state, std::nullopt);
  dlg.balanceField()->setText(QStringLiteral("十块"));
  // A name error and a balance error are shown together, and nothing is written.
  EXPECT_FALSE(dlg.save());
  state->settleWrites();
  EXPECT_EQ(dlg.nameField()->errorText().value_or(""), QStringLiteral("请输入名称"));
  EXPECT_EQ(dlg.balanceField()->errorText().value_or(""), QStringLiteral("请输入有效金额"));
  EXPECT_TRUE(AccountRepository(testing::stateDb(*state)).listOrdered(ledger).empty());
  dlg.balanceField()->setText(QStringLiteral("-20"));  // zero and negatives are fine
  // The name column holds 50 characters: one more is told at the field.
  dlg.nameField()->setText(QString(51, QChar(u'账')));
  // 51 characters are one more than the name allows, so the save is refused at the name field.
  EXPECT_FALSE(dlg.save());
  state->settleWrites();
  EXPECT_EQ(dlg.nameField()->errorText().value_or(""), QStringLiteral("账户名最多 50 个字"));
  EXPECT_TRUE(AccountRepository(testing::stateDb(*state)).listOrdered(ledger).empty());
  dlg.nameField()->setText({});
  typeInto(dlg.nameField()->edit(), QStringLiteral("垫付"));
  EXPECT_TRUE(dlg.save());
  state->settleWrites();
}

// A market value past the bound (quantity × latest price) is refused with "金额超出范围" and
// nothing is written; before, the account was stored with a clamped balance.
TEST_F(AccountEditorTest, AMarketValuePastTheBoundIsRefused) {
  // 1e17 units × 1.5 exceeds the amount bound, so the save is refused and the ledger stays empty.
  AccountEditorDialog dlg(*state, std::nullopt);
  dlg.show();  // the toast shows on a window that is shown
  typeInto(dlg.typeEdit(), QStringLiteral("个股"));
  typeInto(dlg.nameField()->edit(), QStringLiteral("巨额持仓"));
  typeInto(dlg.quantityField()->edit(), QStringLiteral("100000000000000000"));
  typeInto(dlg.latestPriceField()->edit(), QStringLiteral("1.5"));
  EXPECT_FALSE(dlg.save());
  state->settleWrites();
  // The market value past the bound is never offered as the balance (it was, clamped to INT64_MAX):
  // the field keeps what it held.
  EXPECT_EQ(dlg.balanceField()->edit()->text(), QStringLiteral("0"));
  EXPECT_TRUE(AccountRepository(testing::stateDb(*state)).listOrdered(ledger).empty());
  // A balance typed within the bound does not make the market value storable: the draft's message
  // shows under the latest price, which takes the focus.
  QApplication::setActiveWindow(&dlg);
  // A balance typed within the bound does not let the save through, because the check is on the
  // market value.
  dlg.balanceField()->setText(QStringLiteral("100"));
  EXPECT_FALSE(dlg.save());
  state->settleWrites();
  const auto errors = accountDraftFromForm(dlg.form()).validate();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].field, AccountField::latestPrice);
  // The message shown is exactly the one the draft's own validate() gives for latestPrice.
  EXPECT_EQ(dlg.latestPriceField()->errorText().value_or(""), QString::fromStdString(errors[0].message));
  EXPECT_EQ(dlg.latestPriceField()->errorText().value_or(""), QStringLiteral("市值超出金额范围"));
  // QApplication::focusWidget reports focus only inside the active window, which is why the dialog
  // was made active above.
  EXPECT_EQ(QApplication::focusWidget(), dlg.latestPriceField()->edit());
  EXPECT_FALSE(dlg.balanceField()->errorText());
  EXPECT_TRUE(AccountRepository(testing::stateDb(*state)).listOrdered(ledger).empty());
}

TEST_F(AccountEditorTest, EditingKeepsHiddenAndShowsTheStoredValues) {
  // Stored holdings of 10 × 12.345 = 123.45 differ from the balance 1234.50. Opening shows the
  // stored balance without recomputing it from the holdings.
  AccountDraft d = draft("老账户", AccountKind::equity, 123450, "CHF");
  d.kindLabel = "海外券商";
  d.quantity = "10";
  d.latestPrice = "12.345";
  d.institution = "某券商";
  d.includeInStats = false;
  const int64_t id = add(d);
  AccountRepository(testing::stateDb(*state)).setHidden(id, true);

  AccountEditorDialog dlg(*state, row(id));
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("编辑账户"));
  EXPECT_EQ(dlg.typeEdit()->text(), QStringLiteral("海外券商"));
  EXPECT_EQ(dlg.balanceField()->text(), QStringLiteral("1234.50"));
  EXPECT_EQ(dlg.institutionField()->text(), QStringLiteral("某券商"));
  // The count is 8 because CHF is not in the fixed list and is appended as the account's own
  // currency.
  EXPECT_EQ(dlg.currencyCombo()->count(), 8);  // the fixed list, then the account's own currency
  EXPECT_EQ(dlg.currencyCombo()->currentText(), QStringLiteral("CHF"));
  EXPECT_FALSE(dlg.includeInStatsSwitch()->isChecked());
  typeInto(dlg.noteField()->edit(), QStringLiteral("改个备注"));
  ASSERT_TRUE(dlg.save());
  state->settleWrites();
  const Account after = row(id);
  // The account stays hidden after the save, as setHidden stored it.
  EXPECT_TRUE(after.hidden);
  EXPECT_EQ(after.note, std::optional<std::string>("改个备注"));
  EXPECT_EQ(after.balanceMinor, 123450);
  EXPECT_EQ(after.kindLabel, std::optional<std::string>("海外券商"));
}

// Choosing the built-in cash type on an investment clears the quantity, cost and latest price when
// the account is saved.
TEST_F(AccountEditorTest, ChangingAnInvestmentToCashDropsItsHoldings) {
  AccountDraft d = draft("基金", AccountKind::equity, 1000);
  d.quantity = "1";
  d.costPrice = "9";
  d.latestPrice = "10";
  const int64_t id = add(d);
  AccountEditorDialog dlg(*state, row(id));
  typeInto(dlg.typeEdit(), QStringLiteral("流动资金"));
  ASSERT_TRUE(dlg.save());
  state->settleWrites();
  const Account after = row(id);
  EXPECT_EQ(after.kind, AccountKind::cash);
  EXPECT_FALSE(after.quantity || after.costPrice || after.latestPrice);
}

// Picking an equity group for the cash preset 余额宝 makes the chosen kind equity. Saving then asks
// whether to keep that kind.
TEST_F(AccountEditorTest, KindConflictAsksAndCanBeDeclinedOrConfirmed) {
  const int64_t growth = AccountGroupRepository(testing::stateDb(*state)).add(AccountKind::equity, ledger, "长期持有");
  AccountEditorDialog dlg(*state, std::nullopt);
  typeInto(dlg.typeEdit(), QStringLiteral("余额宝"));
  auto* combo = dlg.groupField()->combo();
  const int entry = combo->findText(QStringLiteral("长期持有 · 权益投资"));
  ASSERT_GE(entry, 0);
  combo->setCurrentIndex(entry);
  emit combo->activated(entry);
  EXPECT_EQ(dlg.chosenKind(), AccountKind::equity);
  EXPECT_EQ(dlg.chosenGroupId(), growth);
  typeInto(dlg.nameField()->edit(), QStringLiteral("备用"));

  QString asked;
  // onModal is set before save() because the question opens as a modal dialog during the call.
  testing::onModal([&](QWidget* w) {
    asked = w->windowTitle();
    testing::buttonNamed(w, "cancelButton")->click();
  });
  EXPECT_FALSE(dlg.save());
  state->settleWrites();
  EXPECT_EQ(asked, QStringLiteral("归类与类型不一致"));
  EXPECT_TRUE(AccountRepository(testing::stateDb(*state)).listOrdered(ledger).empty());
  // Declining writes nothing and leaves the typed type as it was.
  EXPECT_EQ(dlg.typeEdit()->text(), QStringLiteral("余额宝"));

  testing::onModal([](QWidget* w) {
    auto* ok = testing::buttonNamed(w, "confirmButton");
    EXPECT_EQ(ok->text(), QStringLiteral("仍然保存"));
    ok->click();
  });
  // Confirming stores the equity kind, the chosen group and the preset text as the kindLabel.
  ASSERT_TRUE(dlg.save());
  state->settleWrites();
  const auto a = AccountRepository(testing::stateDb(*state)).listOrdered(ledger).front();
  EXPECT_EQ(a.kind, AccountKind::equity);
  EXPECT_EQ(a.groupId, growth);
  EXPECT_EQ(a.kindLabel, std::optional<std::string>("余额宝"));
}

// The last combo entry opens a create-group dialog. Its kind choice is enabled for a custom type
// and starts at cash.
TEST_F(AccountEditorTest, GroupFieldCreatesAndSelectsANewGroup) {
  AccountEditorDialog dlg(*state, std::nullopt);
  typeInto(dlg.typeEdit(), QStringLiteral("我的小金库"));
  auto* combo = dlg.groupField()->combo();
  ASSERT_TRUE(dlg.groupField()->isVisibleTo(&dlg));
  EXPECT_EQ(combo->itemText(combo->count() - 1), QStringLiteral("＋ 新建归类…"));
  testing::onModal([](QWidget* w) {
    auto* name = w->findChild<QLineEdit*>(QStringLiteral("groupNameField"));
    auto* kind = w->findChild<QComboBox*>(QStringLiteral("groupKindField"));
    EXPECT_TRUE(kind->isEnabled());  // a custom type fixes no kind
    EXPECT_EQ(kind->currentText(), QStringLiteral("流动资金"));
    name->setText(QStringLiteral("应急金"));
    testing::buttonNamed(w, "createButton")->click();
  });
  // The handler is registered first; activating the new-group entry opens the dialog.
  const int marker = dlg.groupField()->newGroupIndex();
  combo->setCurrentIndex(marker);
  emit combo->activated(marker);
  const auto groups = AccountGroupRepository(testing::stateDb(*state)).listAll(ledger);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(dlg.chosenGroupId(), groups[0].id);
  EXPECT_EQ(dlg.chosenKind(), AccountKind::cash);
  // After creating, the new group is selected and the chosen kind comes from the group. The entry
  // reads "name · kind label".
  EXPECT_EQ(combo->currentText(), QStringLiteral("应急金 · 流动资金"));
}

// The picker is limited to 2000-01-01 through 2100-01-01 and starts at today. Pressing 确定 writes
// the chosen date into the button text.
TEST_F(AccountEditorTest, MaturityDateFromThePicker) {
  AccountEditorDialog dlg(*state, std::nullopt);
  typeInto(dlg.typeEdit(), QStringLiteral("定期存款"));
  testing::onModal([](QWidget* w) {
    auto* cal = w->findChild<QCalendarWidget*>();
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(cal->minimumDate(), QDate(2000, 1, 1));
    EXPECT_EQ(cal->maximumDate(), QDate(2100, 1, 1));
    EXPECT_EQ(cal->selectedDate(), QDate::currentDate());
    cal->setSelectedDate(QDate(2027, 6, 30));
    for (auto* b : w->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("确定")) b->click();
  });
  dlg.maturityButton()->click();
  state->settleWrites();
  EXPECT_EQ(dlg.maturityButton()->text(), QStringLiteral("到期日：2027-06-30"));
  typeInto(dlg.nameField()->edit(), QStringLiteral("三年定期"));
  ASSERT_TRUE(dlg.save());
  state->settleWrites();
  const auto a = AccountRepository(testing::stateDb(*state)).listOrdered(ledger).front();
  EXPECT_EQ(a.kind, AccountKind::fixedIncome);
  ASSERT_TRUE(a.maturityDate.has_value());
  EXPECT_EQ(a.maturityDate->year(), 2027);
  EXPECT_EQ(a.maturityDate->month(), 6);
  EXPECT_EQ(a.maturityDate->day(), 30);

  // Dismissing the picker changes nothing; editing shows the stored date.
  AccountEditorDialog again(*state, a);
  EXPECT_EQ(again.maturityButton()->text(), QStringLiteral("到期日：2027-06-30"));
  // Closing the picker without confirming leaves the date shown on the button unchanged.
  testing::onModal([](QWidget* w) { w->close(); });
  again.maturityButton()->click();
  state->settleWrites();
  EXPECT_EQ(again.maturityButton()->text(), QStringLiteral("到期日：2027-06-30"));
}

TEST_F(AccountEditorTest, SuggestionsFollowTheTypedText) {
  AccountDraft d = draft("某", AccountKind::cash);
  d.kindLabel = "零钱通";
  add(d);
  AccountEditorDialog dlg(*state, std::nullopt);
  typeInto(dlg.typeEdit(), QStringLiteral(""));
  // An empty type text lists the labels in use first.
  EXPECT_EQ(dlg.suggestionModel()->stringList().front(), QStringLiteral("零钱通"));
  // The full list is the one label in use, the 6 built-in labels and the 15 presets.
  EXPECT_EQ(dlg.suggestionModel()->stringList().size(), 1 + 6 + 15);
  typeInto(dlg.typeEdit(), QStringLiteral("券商"));
  // Typed text narrows the list to entries containing it.
  EXPECT_EQ(dlg.suggestionModel()->stringList(), (QStringList{"券商", "海外券商"}));
}

}  // namespace
}  // namespace vellumar
