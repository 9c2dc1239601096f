// The new-group dialog, the kind picker and the editor's group field on a real ledger.
#include "features/account/ui/account_group_dialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "features/account/ui/account_ui_fixture.h"
#include "shared/widgets/feedback.h"
#include "support/ui_helpers.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using testing::AccountUiTest;
using testing::onModal;

class AccountGroupDialogsTest : public AccountUiTest {};

// The fixture starts each test with an empty ledger, so the seeded cash group "备用金" is the only
// group. The typed name is padded with spaces, and the duplicate toast shows that it is trimmed
// before the check.
TEST_F(AccountGroupDialogsTest, NewGroupRefusesADuplicateAndStaysOpen) {
  AccountGroupRepository(testing::stateDb(*state)).add(AccountKind::cash, ledger, "备用金");
  std::optional<QString> toast;
  bool stillOpen = false;
  onModal([&](QWidget* w) {
    auto* name = w->findChild<QLineEdit*>(QStringLiteral("groupNameField"));
    name->setText(QStringLiteral(" 备用金 "));
    testing::buttonNamed(w, "createButton")->click();
    // Waits for the worker-side write to settle before the toast and the visibility are read;
    // otherwise the refusal may not have arrived yet.
    state->settleWrites();
    toast = visibleToastText(w);
    stillOpen = w->isVisible();
    name->setText(QStringLiteral("负债"));  // a kind's label is refused the same way
    // Return in the name field submits the same way as the create button, so the kind-label
    // refusal is checked through a second path.
    emit name->returnPressed();
    EXPECT_EQ(visibleToastText(w).value_or(""), QStringLiteral("名称重复或与内置大类同名"));
    // Only visibility is checked for a blank name: no group is created and the dialog does not
    // close.
    name->setText(QStringLiteral("   "));  // blank: nothing happens
    testing::buttonNamed(w, "createButton")->click();
    state->settleWrites();
    EXPECT_TRUE(w->isVisible());
    // Cancel is the only way this dialog closes, so showNewAccountGroupDialog returns an empty
    // optional.
    testing::buttonNamed(w, "cancelButton")->click();
  });
  // The dialog is modal, and the callback given to onModal drives it from inside this call.
  const auto result = showNewAccountGroupDialog(nullptr, *state);
  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(toast.value_or(""), QStringLiteral("名称重复或与内置大类同名"));
  EXPECT_TRUE(stillOpen);
  // Neither the duplicate, the kind label nor the blank name added a row; only the seeded group
  // remains.
  EXPECT_EQ(AccountGroupRepository(testing::stateDb(*state)).listAll(ledger).size(), 1u);
}

TEST_F(AccountGroupDialogsTest, NewGroupNameStopsAtThirtyCharacters) {
  onModal([](QWidget* w) {
    auto* name = w->findChild<QLineEdit*>(QStringLiteral("groupNameField"));
    // typeKeys sends 31 keystrokes through real key events, so the field's length cap applies;
    // setText would bypass it.
    testing::typeKeys(name, QString(31, QChar(u'金')));
    EXPECT_EQ(name->text().size(), 30);  // the 31st character is never typed
    testing::buttonNamed(w, "createButton")->click();
    // Exactly 30 characters is accepted, so creating shows no toast.
    EXPECT_FALSE(visibleToastText(w).has_value());
  });
  const auto result = showNewAccountGroupDialog(nullptr, *state);
  ASSERT_TRUE(result.has_value());
  const auto groups = AccountGroupRepository(testing::stateDb(*state)).listAll(ledger);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(QString::fromStdString(groups[0].name), QString(30, QChar(u'金')));
}

TEST_F(AccountGroupDialogsTest, NewGroupWithChosenKind) {
  onModal([](QWidget* w) {
    auto* kind = w->findChild<QComboBox*>(QStringLiteral("groupKindField"));
    // The picker offers six kinds and starts on the kind shown at the next line.
    EXPECT_EQ(kind->count(), 6);
    EXPECT_EQ(kind->currentText(), QStringLiteral("其他资产"));  // the default starting kind
    // setCurrentIndex alone does not emit activated, so the signal is emitted by hand to act like
    // a user choice. Index 1 maps to fixedIncome, as the result checks below.
    kind->setCurrentIndex(1);
    emit kind->activated(1);
    w->findChild<QLineEdit*>(QStringLiteral("groupNameField"))->setText(QStringLiteral("养老金"));
    testing::buttonNamed(w, "createButton")->click();
  });
  const auto result = showNewAccountGroupDialog(nullptr, *state);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->kind, AccountKind::fixedIncome);
  const auto groups = AccountGroupRepository(testing::stateDb(*state)).listAll(ledger);
  ASSERT_EQ(groups.size(), 1u);
  // The returned id is the stored row's id, so callers can select the new group at once.
  EXPECT_EQ(groups[0].id, result->id);
  EXPECT_EQ(groups[0].name, "养老金");
  EXPECT_EQ(groups[0].baseKind, AccountKind::fixedIncome);
}

// Passing a kind to the dialog limits the picker to that one kind and disables it.
TEST_F(AccountGroupDialogsTest, FixedKindOffersOnlyThatKind) {
  onModal([](QWidget* w) {
    auto* kind = w->findChild<QComboBox*>(QStringLiteral("groupKindField"));
    EXPECT_EQ(kind->count(), 1);
    EXPECT_FALSE(kind->isEnabled());
    EXPECT_EQ(kind->currentText(), QStringLiteral("负债"));
    testing::buttonNamed(w, "cancelButton")->click();
  });
  EXPECT_FALSE(showNewAccountGroupDialog(nullptr, *state, AccountKind::liability).has_value());
}

TEST_F(AccountGroupDialogsTest, KindPickerMarksTheCurrentKind) {
  onModal([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("改为哪个大类"));
    // The options share one object name and come back in child order: index 0 is cash, 2 is equity
    // and 5 is liability.
    const auto options = w->findChildren<QPushButton*>(QStringLiteral("kindOption"));
    ASSERT_EQ(options.size(), 6);
    EXPECT_EQ(options[2]->text(), QStringLiteral("权益投资（当前）"));
    EXPECT_FALSE(options[2]->isEnabled());
    EXPECT_EQ(options[0]->text(), QStringLiteral("流动资金"));
    options[5]->click();
  });
  // The callback clicks option 5, so picking from equity returns liability.
  EXPECT_EQ(pickAccountKind(nullptr, AccountKind::equity), AccountKind::liability);
  // Closing the window without a choice yields nullopt instead of the current kind.
  onModal([](QWidget* w) { w->close(); });
  EXPECT_EQ(pickAccountKind(nullptr, AccountKind::cash), std::nullopt);
}

// The groups are built in memory and never stored; the field lists what setValues is given.
TEST_F(AccountGroupDialogsTest, FieldEntriesAndSelection) {
  AccountGroup equity1{1, ledger, "核心", AccountKind::equity, 0, {}};
  AccountGroup equity2{2, ledger, "卫星", AccountKind::equity, 1, {}};
  AccountGroup cash{3, ledger, "备用金", AccountKind::cash, 0, {}};
  std::vector<std::pair<AccountKind, std::optional<int64_t>>> changes;
  // Records every (kind, group) pair the field reports; nothing is recorded for a cancelled
  // choice.
  AccountGroupField field(*state, [&](AccountKind k, std::optional<int64_t> g) { changes.emplace_back(k, g); });
  // With equity as the last argument, only the bare kind, its two groups ("name · kind") and the
  // new-group entry are listed; the cash group is left out. Group id 2 lands at index 2.
  field.setValues(AccountKind::equity, 2, {cash, equity1, equity2}, AccountKind::equity);
  auto* combo = field.combo();
  QStringList texts;
  for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
  EXPECT_EQ(texts, (QStringList{"权益投资", "核心 · 权益投资", "卫星 · 权益投资", "＋ 新建归类…"}));
  EXPECT_EQ(combo->currentIndex(), 2);
  // Index 0 is the bare kind, so the report is equity with an empty group id.
  emit combo->activated(0);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], std::make_pair(AccountKind::equity, std::optional<int64_t>()));

  // With no kind given there are 6 kinds, 3 groups and 1 new-group entry, 10 in all. Id 99 matches
  // no group, so nothing is selected (index -1).
  field.setValues(AccountKind::cash, 99, {cash, equity1, equity2}, std::nullopt);  // unknown group
  EXPECT_EQ(combo->count(), 6 + 3 + 1);
  EXPECT_EQ(combo->currentIndex(), -1);

  // A true first argument shows the field even with no groups. With false, the field shows only
  // when some group has the given kind.
  EXPECT_TRUE(AccountGroupField::shouldShow(true, AccountKind::cash, {}));
  EXPECT_FALSE(AccountGroupField::shouldShow(false, AccountKind::cash, {equity1}));
  EXPECT_TRUE(AccountGroupField::shouldShow(false, AccountKind::equity, {equity1}));
}

TEST_F(AccountGroupDialogsTest, CancellingTheNewGroupKeepsTheSelection) {
  std::vector<std::pair<AccountKind, std::optional<int64_t>>> changes;
  AccountGroupField field(*state, [&](AccountKind k, std::optional<int64_t> g) { changes.emplace_back(k, g); });
  field.setValues(AccountKind::cash, std::nullopt, {}, std::nullopt);
  onModal([](QWidget* w) { testing::buttonNamed(w, "cancelButton")->click(); });
  // Activating the new-group entry opens the dialog, which is cancelled. The field then reports
  // nothing and falls back to the cash kind's label.
  emit field.combo()->activated(field.newGroupIndex());
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(field.combo()->currentText(), QStringLiteral("流动资金"));
}

}  // namespace
}  // namespace vellumar
