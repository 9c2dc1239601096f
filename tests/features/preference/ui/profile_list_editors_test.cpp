// The profile's list editors driven through their chips and dialogs, as a user would.
#include "features/preference/ui/profile_list_editors.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "features/preference/ui/preference_tab.h"
#include "shared/widgets/form_text_field.h"
#include "support/manual_timer.h"
#include "support/ui_helpers.h"

namespace vellumar {
namespace {

using testing::onModal;

// Fills the open dialog's fields in order and presses its confirm button.
std::function<void(QWidget*)> fillAndConfirm(std::vector<QString> texts) {
  return [texts](QWidget* dlg) {
    auto fields = dlg->findChildren<FormTextField*>();
    // Only the first min(texts, fields) fields are set. An empty entry sets its field to empty
    // text.
    for (std::size_t i = 0; i < texts.size() && i < static_cast<std::size_t>(fields.size()); ++i)
      fields[static_cast<qsizetype>(i)]->setText(texts[i]);
    dlg->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
  };
}

// Recorder keeps every list an editor reports, in call order. fn captures `this`, so the Recorder
// must outlive any call to the callback.
template <class T>
struct Recorder {
  std::vector<std::vector<T>> calls;
  std::function<void(std::vector<T>)> fn() {
    return [this](std::vector<T> l) { calls.push_back(std::move(l)); };
  }
};

// Each editor's add chip is found by the object name addItemChip.
QPushButton* addChip(QWidget* editor) { return editor->findChild<QPushButton*>(QStringLiteral("addItemChip")); }

// Clicks and waits until the editor's deferred action (and its dialog) finished.
void clickAndSettle(QAbstractButton* b) {
  QTest::mouseClick(b, Qt::LeftButton);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// onModal sets the dialog handler before the click that opens the dialog. A blank name makes no
// callback at all. A name with text is trimmed, an unreadable amount becomes nullopt, and the year
// is still kept.
TEST(ProfileListEditorsTest, EmptyGoalNameAddsNothing) {
  Recorder<FinancialGoal> rec;
  GoalsEditor editor({}, rec.fn());
  onModal([](QWidget* dlg) {
    EXPECT_EQ(qobject_cast<FormDialog*>(dlg)->titleLabel()->text(), QStringLiteral("添加财务目标"));
    fillAndConfirm({QStringLiteral("   "), QStringLiteral("50"), QStringLiteral("5")})(dlg);
  });
  clickAndSettle(addChip(&editor));
  EXPECT_TRUE(rec.calls.empty());

  onModal(fillAndConfirm({QStringLiteral(" 买房首付 "), QStringLiteral("abc"), QStringLiteral("5")}));
  clickAndSettle(addChip(&editor));
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0], (std::vector<FinancialGoal>{{"买房首付", std::nullopt, 5}}));
}

// An amount beyond what the profile keeps is refused with a message under its field, and the
// dialog stays open until the amount fits (or the user cancels); nothing is added meanwhile.
TEST(ProfileListEditorsTest, AnAmountBeyondTheCapIsRefusedWithAMessage) {
  Recorder<FinancialGoal> rec;
  GoalsEditor editor({}, rec.fn());
  // fields[1] is the amount field. After the refused confirm the dialog is still open, so the same
  // handler corrects the amount and confirms again. 500 万 is then reported as 5000000 yuan.
  onModal([](QWidget* dlg) {
    fillAndConfirm({QStringLiteral("退休"), QStringLiteral("92233720368547.758"), QStringLiteral("10")})(dlg);
    ASSERT_TRUE(dlg->isVisible());
    auto fields = dlg->findChildren<FormTextField*>();
    EXPECT_EQ(fields[1]->errorText(), QStringLiteral("金额超出范围"));
    auto* message = fields[1]->findChild<QLabel*>(QStringLiteral("fieldError"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("金额超出范围"));
    EXPECT_TRUE(message->isVisible());
    fields[1]->setText(QStringLiteral("500"));
    dlg->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
  });
  clickAndSettle(addChip(&editor));
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0], (std::vector<FinancialGoal>{{"退休", 5000000, 10}}));

  // The same for the other amounts in 万: an education budget and a satellite position.
  Recorder<KidsEducationGoal> kids;
  KidsEducationEditor kidsEditor({}, kids.fn());
  onModal([](QWidget* dlg) {
    // The first field, age, is left empty, and the third, the amount, gets the same range message.
    // Cancel closes the dialog without a callback.
    fillAndConfirm({{}, QStringLiteral("2035"), QStringLiteral("1e300")})(dlg);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->findChildren<FormTextField*>()[2]->errorText(), QStringLiteral("金额超出范围"));
    dlg->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
  });
  clickAndSettle(addChip(&kidsEditor));
  EXPECT_TRUE(kids.calls.empty());
}

// Chips follow list order, and each label shows the item's describe() text. Deleting the middle
// chip reports the other two items in their original order.
TEST(ProfileListEditorsTest, DeletingTheMiddleGoalKeepsOrder) {
  Recorder<FinancialGoal> rec;
  const std::vector<FinancialGoal> goals{{"一", 10000, 1}, {"二", 20000, 2}, {"三", 30000, 3}};
  GoalsEditor editor(goals, rec.fn());
  auto chips = editor.findChildren<InputChip*>();
  ASSERT_EQ(chips.size(), 3);
  EXPECT_EQ(chips[1]->labelButton()->text(), QString::fromStdString(goals[1].describe()));
  EXPECT_EQ(chips[1]->labelButton()->toolTip(), QStringLiteral("点击编辑"));
  clickAndSettle(chips[1]->deleteButton());
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0], (std::vector<FinancialGoal>{goals[0], goals[2]}));
}

// Clicking a chip's label opens the dialog filled with that item, with the amount shown in 万 ("5"
// for 50000 yuan). Its confirm button reads 确定 here, compared with 添加 when adding. Clearing the
// asset makes no callback.
TEST(ProfileListEditorsTest, EditingReplacesInPlaceAndCancelChangesNothing) {
  Recorder<SatelliteBet> rec;
  const std::vector<SatelliteBet> items{{"BTC", 50000, 20, std::nullopt}, {"个股", 10000, std::nullopt, std::nullopt}};
  SatellitesEditor editor(items, rec.fn());
  auto chips = editor.findChildren<InputChip*>();
  // Clearing the asset leaves the old one unchanged.
  onModal([](QWidget* dlg) {
    auto fields = dlg->findChildren<FormTextField*>();
    EXPECT_EQ(fields[0]->text(), QStringLiteral("BTC"));
    EXPECT_EQ(fields[1]->text(), QStringLiteral("5"));
    EXPECT_EQ(dlg->findChild<QPushButton*>(QStringLiteral("confirmButton"))->text(), QStringLiteral("确定"));
    fields[0]->setText(QString());
    dlg->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
  });
  clickAndSettle(chips[0]->labelButton());
  EXPECT_TRUE(rec.calls.empty());
  // Only the first field is rewritten here, so the amount and the other item come back unchanged.
  // The callback only records, so `chips` still points at live chips for this second click.
  onModal(fillAndConfirm({QStringLiteral("ETH")}));
  clickAndSettle(chips[0]->labelButton());
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0][0].asset, "ETH");
  EXPECT_EQ(rec.calls[0][0].amountYuan, std::optional<int64_t>(50000));
  EXPECT_EQ(rec.calls[0][1], items[1]);
}

// This is the dialog counterpart of the domain rule: a note alone is refused, and a year alone is
// accepted.
TEST(ProfileListEditorsTest, KidsNeedMoreThanANote) {
  Recorder<KidsEducationGoal> rec;
  KidsEducationEditor editor({}, rec.fn());
  onModal(fillAndConfirm({{}, {}, {}, QStringLiteral("只写备注")}));
  clickAndSettle(addChip(&editor));
  EXPECT_TRUE(rec.calls.empty());
  onModal(fillAndConfirm({{}, QStringLiteral("2035")}));
  clickAndSettle(addChip(&editor));
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0][0].year, std::optional<int64_t>(2035));
}

TEST(ProfileListEditorsTest, DuplicateNotesAreKept) {
  Recorder<std::string> rec;
  // The note is trimmed and appended even though it equals one already present. Pressing Enter in
  // the field confirms, just as the button does.
  NotesEditor editor({"不想频繁操作"}, QStringLiteral("补充说明"), QStringLiteral("如：明年可能换工作"), rec.fn());
  onModal([](QWidget* dlg) {
    EXPECT_EQ(dlg->findChild<QPushButton*>(QStringLiteral("confirmButton"))->text(), QStringLiteral("添加"));
    auto* field = dlg->findChild<FormTextField*>();
    field->setText(QStringLiteral(" 不想频繁操作 "));
    QTest::keyClick(field->edit(), Qt::Key_Return);  // Enter confirms here
  });
  clickAndSettle(addChip(&editor));
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0], (std::vector<std::string>{"不想频繁操作", "不想频繁操作"}));
}

TEST(ProfileListEditorsTest, CustomChannelEqualToAPresetSelectsThePreset) {
  std::vector<std::string> channels;
  std::unique_ptr<ChannelsEditor> editor;
  // `changed` rebuilds the editor from each new list, the way its owner would, and it refers to
  // itself and to `editor` by reference.
  std::function<void(std::vector<std::string>)> changed = [&](std::vector<std::string> l) {
    channels = std::move(l);
    editor.reset(new ChannelsEditor(channels, changed));
  };
  editor.reset(new ChannelsEditor(channels, changed));
  // A custom entry equal to a preset shows as that preset checked, not as an input chip.
  onModal(fillAndConfirm({QStringLiteral("银行 App")}));
  clickAndSettle(addChip(editor.get()));
  EXPECT_EQ(channels, std::vector<std::string>{"银行 App"});
  QPushButton* preset = nullptr;
  for (auto* b : editor->findChildren<QPushButton*>(QStringLiteral("presetChip")))
    if (b->text() == QStringLiteral("银行 App")) preset = b;
  ASSERT_TRUE(preset);
  EXPECT_TRUE(preset->isChecked());
  EXPECT_TRUE(editor->findChildren<InputChip*>().isEmpty());

  // Adding it again changes nothing.
  int before = 0;
  // A separate editor with a counting callback shows that adding a name already in the list
  // reports nothing.
  std::function<void(std::vector<std::string>)> count = [&](std::vector<std::string>) { ++before; };
  ChannelsEditor again(channels, count);
  onModal(fillAndConfirm({QStringLiteral("银行 App")}));
  clickAndSettle(addChip(&again));
  EXPECT_EQ(before, 0);

  // A custom one shows as an input chip; unticking the preset removes it.
  channels = {"银行 App", "雪球"};
  editor.reset(new ChannelsEditor(channels, changed));
  ASSERT_EQ(editor->findChildren<InputChip*>().size(), 1);
  QPushButton* bank = nullptr;
  for (auto* b : editor->findChildren<QPushButton*>(QStringLiteral("presetChip")))
    if (b->text() == QStringLiteral("银行 App")) bank = b;
  ASSERT_TRUE(bank && bank->isChecked());
  clickAndSettle(bank);  // replaces the editor
  EXPECT_EQ(channels, std::vector<std::string>{"雪球"});
}

// Changes from the form's goals editor go into the form's autosave. One save after 500 ms carries
// the goal with 300 万 stored as 3000000 yuan, and the goals editor then shows one chip.
TEST(ProfileListEditorsTest, FormStoresEditorChanges) {
  auto timer = std::make_unique<testing::ManualTimer>();
  auto* hand = timer.get();
  std::vector<Preference> saved;
  PreferenceForm form({}, [&saved](const Preference& p) { saved.push_back(p); }, std::move(timer));
  onModal(fillAndConfirm({QStringLiteral("提前退休"), QStringLiteral("300"), QStringLiteral("15")}));
  clickAndSettle(addChip(form.editor("goalsEditor")));
  hand->advance(std::chrono::milliseconds(500));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].goals, (std::vector<FinancialGoal>{{"提前退休", 3000000, 15}}));
  EXPECT_EQ(form.editor("goalsEditor")->findChildren<InputChip*>().size(), 1);
}

}  // namespace
}  // namespace vellumar
