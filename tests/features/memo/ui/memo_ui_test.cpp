// The diary page and its editor over a real ledger: the toolbar and its filter, the cards, the
// empty hints, writing, editing and deleting entries.
#include <gtest/gtest.h>

#include "support/qt_print.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/pages.h"
#include "core/utils/clock.h"
#include "features/memo/data/memo_repository.h"
#include "features/memo/providers/memo_providers.h"
#include "features/memo/ui/memo_card.h"
#include "features/memo/ui/memo_edit_dialog.h"
#include "features/memo/ui/memo_page.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_text_area.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/lazy_list.h"
#include "shared/widgets/segmented_buttons.h"
#include "support/ledger_fixture.h"
#include "support/page_window.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/window_state.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using testing::onModal;

// Each test opens a real AppState on a fresh temp database, with the zone pinned to Asia/Shanghai
// and the clock to a fixed instant that has seconds, so default times can be checked exactly.
class MemoUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    // The ledger the app starts on; entries and the account are created there so the page and the
    // editor show them.
    ledgerId = state->get(currentLedgerProvider)->value()->id;
    // One account in the current ledger, so the editor's account box has a choice after its none
    // item.
    card = AccountRepository(testing::stateDb(*state)).add(ledgerId, testing::accountDraft("招行卡"));
    state->flushChanges();
  }
  void TearDown() override {
    // The window goes first because the page inside it was built on *state.
    window.reset();
    state.reset();
  }
  int64_t add(const std::string& body, DateTime at, std::optional<std::string> title = std::nullopt,
              InvestmentMemoKind kind = InvestmentMemoKind::mindset, bool archived = false,
              std::optional<int64_t> account = std::nullopt, std::optional<std::string> symbol = std::nullopt) {
    // Writes through a repository on the state's database, bypassing the page, then flushes the
    // state's changes, as the tests do after each direct write.
    const int64_t id = MemoRepository(testing::stateDb(*state))
                           .add(ledgerId, {.occurredAt = at, .kind = kind, .body = body, .title = title,
                                           .accountId = account, .symbol = symbol, .archived = archived});
    state->flushChanges();
    return id;
  }
  InvestmentMemo stored(int64_t id) { return *MemoRepository(testing::stateDb(*state)).byId(id); }
  int64_t countMemos() { return *testing::stateDb(*state).queryInt("SELECT count(*) FROM investment_memos"); }
  MemoPage* openPage() {
    // page is a raw pointer into the widget tree owned by window. Resetting window leaves it
    // dangling until openPage runs again.
    page = new MemoPage(*state);
    window = testing::showInWindow(page, {1000, 760});
    return page;
  }
  std::unique_ptr<MemoEditDialog> openEditor(std::optional<InvestmentMemo> memo = std::nullopt) {
    auto dlg = std::make_unique<MemoEditDialog>(*state, std::move(memo));
    dlg->show();
    dlg->activateWindow();
    // Waits until the dialog is the active window, so that keyboard input such as Ctrl+S reaches
    // its fields.
    EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    QApplication::processEvents();
    return dlg;
  }
  std::vector<int64_t> shownIds() {
    std::vector<int64_t> out;
    for (const auto& m : page->entries()) out.push_back(m.id);
    return out;
  }
  // Returns the text of the field's "fieldError" label only while it is visible, and none when the
  // label is absent or hidden.
  static std::optional<QString> errorUnder(QWidget* field) {
    auto* error = field->findChild<QLabel*>("fieldError");
    if (!error || error->isHidden()) return std::nullopt;
    return error->text();
  }
  static QString toast(QWidget* w) { return visibleToastText(w).value_or(QString()); }

  testing::ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock fixed{DateTime::local(2025, 3, 15, 9, 41, 27)};
  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  std::unique_ptr<QWidget> window;
  MemoPage* page = nullptr;
  int64_t ledgerId = 0, card = 0;
};

TEST_F(MemoUiTest, TheEmptyHintsTellTheDefaultFilterFromANarrowedOne) {
  openPage();
  EXPECT_EQ(page->findChild<QLabel*>("pageTitle")->text(), "日记");
  EXPECT_EQ(page->addButton()->text(), "写一条");
  EXPECT_EQ(page->emptyHintText(), "还没有投资日记。记下当时的心态或决策，方便以后复盘。");
  // A keyword of only spaces is no filter.
  page->keywordBox()->setText("   ");
  // Spaces alone do not narrow the list, so the default hint still shows, in line with
  // MemoFilter::isDefault.
  EXPECT_EQ(page->emptyHintText(), "还没有投资日记。记下当时的心态或决策，方便以后复盘。");
  page->keywordBox()->setText("止损");
  EXPECT_EQ(page->emptyHintText(), "没有符合筛选的日记");
  page->keywordBox()->clear();
  // Chip 2 is the decision kind. The filter is written through the state, and settleWrites lets
  // that write finish before the hint is read.
  page->kindChip(2)->click();
  state->settleWrites();
  EXPECT_EQ(page->emptyHintText(), "没有符合筛选的日记");
}

TEST_F(MemoUiTest, ChipsSetTheKindAndTappingTheChosenOneKeepsIt) {
  const int64_t mind = add("心态一则", DateTime::local(2025, 3, 10, 9));
  const int64_t decide = add("决策一则", DateTime::local(2025, 3, 11, 9), std::nullopt, InvestmentMemoKind::decision);
  openPage();
  EXPECT_EQ(page->kindChip(0)->text(), "全部");
  EXPECT_EQ(page->kindChip(1)->text(), "心态");
  EXPECT_EQ(page->kindChip(2)->text(), "决策");
  EXPECT_TRUE(page->kindChip(0)->isChecked());
  // Newest first: the decision entry is a day newer than the mindset one.
  EXPECT_EQ(shownIds(), (std::vector<int64_t>{decide, mind}));
  page->kindChip(1)->click();
  state->settleWrites();
  EXPECT_EQ(memoFilter(*state).kind, InvestmentMemoKind::mindset);
  EXPECT_EQ(shownIds(), (std::vector<int64_t>{mind}));
  // Clicking the chip that is already chosen does not toggle it off; the kind stays mindset and
  // the chip stays checked.
  page->kindChip(1)->click();
  state->settleWrites();
  EXPECT_EQ(memoFilter(*state).kind, InvestmentMemoKind::mindset);
  EXPECT_TRUE(page->kindChip(1)->isChecked());
  page->kindChip(0)->click();
  state->settleWrites();
  EXPECT_EQ(memoFilter(*state).kind, std::nullopt);
  EXPECT_EQ(shownIds().size(), 2u);
}

TEST_F(MemoUiTest, TheKeywordBoxShowsTheKeptKeywordWhenThePageIsBuiltAgain) {
  add("仓位到了 50% 了", DateTime::local(2025, 3, 10, 9));
  add("只有 500 元", DateTime::local(2025, 3, 11, 9));
  openPage();
  EXPECT_EQ(page->keywordBox()->placeholderText(), "关键词");
  EXPECT_EQ(page->keywordBox()->width(), 220);
  // Typed keys update the kept filter as they arrive; the "%" is matched literally, so the "500"
  // entry is not shown.
  testing::typeKeys(page->keywordBox(), "50%");
  EXPECT_EQ(memoFilter(*state).q, "50%");
  ASSERT_EQ(page->entries().size(), 1u);
  EXPECT_EQ(page->entries()[0].body, "仓位到了 50% 了");
  // Leaving and coming back: the list is still narrowed, and the box says by what.
  window.reset();
  openPage();
  // The keyword lives in the filter state, not in the widget, so a newly built page fills its box
  // from that state.
  EXPECT_EQ(page->keywordBox()->text(), "50%");
  EXPECT_EQ(page->entries().size(), 1u);
}

TEST_F(MemoUiTest, DateButtonsAndClearingBothDates) {
  const int64_t in = add("当天", DateTime::local(2025, 3, 15, 23, 59, 59));
  add("次日", DateTime::local(2025, 3, 16, 0, 0, 0));
  openPage();
  EXPECT_EQ(page->fromButton()->text(), "起始日");
  EXPECT_EQ(page->toButton()->text(), "截止日");
  // The clear button shows only while a from or to date is set.
  EXPECT_TRUE(page->clearDatesButton()->isHidden());
  // The picker opens at today, whatever the filter holds.
  QDate initial;
  onModal([&](QWidget* picker) {
    auto* calendar = picker->findChild<QCalendarWidget*>("calendar");
    initial = calendar->selectedDate();
    EXPECT_EQ(calendar->minimumDate(), QDate(2000, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2100, 1, 1));
    testing::buttonNamed(picker, "confirmButton")->click();
    state->settleWrites();
  });
  page->pickFrom();
  // The picker starts on the system's current date, not on the fixed clock or a date held by the
  // filter.
  EXPECT_EQ(initial, QDate::currentDate());
  // From is 18:00 and to is midnight of the same day. Both are widened to that whole day, so the
  // 23:59:59 entry is shown and the next day's midnight entry is not.
  setMemoFilter(*state, memoFilter(*state).copy({.from = DateTime::local(2025, 3, 15, 18), .to = DateTime::local(2025, 3, 15)}));
  EXPECT_EQ(page->fromButton()->text(), "起 2025-03-15");
  EXPECT_EQ(page->toButton()->text(), "止 2025-03-15");
  EXPECT_EQ(shownIds(), (std::vector<int64_t>{in}));
  ASSERT_FALSE(page->clearDatesButton()->isHidden());
  EXPECT_EQ(page->clearDatesButton()->toolTip(), "清除日期");
  // One click clears both dates, hides the button again and resets the labels.
  page->clearDatesButton()->click();
  state->settleWrites();
  EXPECT_EQ(memoFilter(*state).from, std::nullopt);
  EXPECT_EQ(memoFilter(*state).to, std::nullopt);
  EXPECT_TRUE(page->clearDatesButton()->isHidden());
  EXPECT_EQ(page->fromButton()->text(), "起始日");
  EXPECT_EQ(shownIds().size(), 2u);
}

TEST_F(MemoUiTest, ArchivedEntriesShowOnlyWithTheChip) {
  add("在用", DateTime::local(2025, 3, 10, 9));
  const int64_t old = add("旧的", DateTime::local(2025, 3, 11, 9), std::nullopt, InvestmentMemoKind::mindset, true);
  openPage();
  EXPECT_EQ(page->archivedChip()->text(), "显示已归档");
  EXPECT_EQ(page->entries().size(), 1u);
  page->archivedChip()->click();
  state->settleWrites();
  EXPECT_TRUE(memoFilter(*state).includeArchived);
  ASSERT_EQ(page->entries().size(), 2u);
  // The archived entry is the newer one, so it is the first card once archived entries are
  // included.
  MemoCard* archived = page->cardAt(0);
  ASSERT_NE(archived, nullptr);
  EXPECT_EQ(page->entries()[0].id, old);
  // An archived entry's card shows its kind chip followed by the archived chip.
  EXPECT_EQ(archived->chipTexts(), (QStringList{"心态", "已归档"}));
}

TEST_F(MemoUiTest, ACardShowsTimeKindTitleTwoLinesOfBodyAndTheFootLine) {
  const std::string longBody = std::string(400, 'x');
  // A 400-character body that must be clipped, along with a title, the account and a symbol for
  // the foot line.
  add(longBody, DateTime::local(2025, 3, 14, 21, 5, 33), "止盈一半", InvestmentMemoKind::decision, false, card, "510300");
  add("短的", DateTime::local(2025, 3, 13, 8, 0));
  openPage();
  MemoCard* first = page->cardAt(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->timeText(), "2025-03-14 21:05");
  EXPECT_EQ(first->chipTexts(), (QStringList{"决策"}));
  EXPECT_EQ(first->titleText(), "止盈一半");
  // One newline means two lines; the ellipsis at the end marks the clipped body.
  EXPECT_EQ(first->bodyText().count('\n'), 1);  // two lines
  EXPECT_TRUE(first->bodyText().endsWith(QChar(0x2026)));
  EXPECT_EQ(first->footText(), "招行卡 · 510300");
  EXPECT_EQ(first->editButton()->toolTip(), "编辑");
  EXPECT_EQ(first->deleteButton()->toolTip(), "删除");
  MemoCard* second = page->cardAt(1);
  EXPECT_EQ(second->titleText(), "");
  EXPECT_EQ(second->bodyText(), "短的");
  EXPECT_EQ(second->footText(), "");
  // Without a title or a foot line and with a one-line body, the second card is shorter.
  EXPECT_LT(second->height(), first->height());
}

TEST_F(MemoUiTest, DeletingAsksWithTheFirstFortyCharactersOfTheBody) {
  const std::string line = std::string(50, 'a');
  const int64_t id = add(line + "\n第二行", DateTime::local(2025, 3, 14, 9));
  openPage();
  QString asked;
  // The handler reads the confirm dialog's message and accepts it, so the delete goes ahead.
  onModal([&](QWidget* confirm) {
    asked = confirm->findChild<QLabel*>("confirmMessage")->text();
    testing::buttonNamed(confirm, "confirmButton")->click();
    state->settleWrites();
  });
  page->cardAt(0)->deleteButton()->click();
  state->settleWrites();
  // The first line has 50 letters; the prompt keeps 40 and adds an ellipsis, by the same rule
  // memoDeleteName follows.
  EXPECT_EQ(asked, QString::fromStdString("删除「" + std::string(40, 'a') + "…」？"));
  EXPECT_EQ(countMemos(), 0);
  state->flushChanges();
  EXPECT_TRUE(page->emptyHintText().has_value());
  (void)id;
}

TEST_F(MemoUiTest, ANewEntryKeepsTheFullTimeAndCtrlSSavesIt) {
  auto dlg = openEditor();
  EXPECT_EQ(dlg->findChild<QLabel*>("dialogTitle")->text(), "写日记");
  EXPECT_EQ(dlg->kindButtons()->button(0)->text(), "心态");
  EXPECT_EQ(dlg->kindButtons()->button(1)->text(), "决策");
  EXPECT_EQ(dlg->kindButtons()->selected(), 0);
  EXPECT_EQ(dlg->dateButton()->text(), "2025-03-15");
  EXPECT_EQ(dlg->timeButton()->text(), "09:41");
  EXPECT_EQ(dlg->accountBox()->itemText(0), "不选");
  EXPECT_EQ(dlg->accountBox()->itemText(1), "招行卡");
  EXPECT_EQ(dlg->archivedSwitch()->text(), "归档");
  dlg->bodyField()->setText("  今天很冷静  ");
  dlg->selectKind(InvestmentMemoKind::decision);
  dlg->symbolField()->setText(" 510300 ");
  dlg->bodyField()->edit()->setFocus();
  // Ctrl+S pressed in the body field saves the dialog and accepts it.
  QTest::keyClick(dlg->bodyField()->edit(), Qt::Key_S, Qt::ControlModifier);
  state->settleWrites();
  ASSERT_EQ(countMemos(), 1);
  EXPECT_EQ(dlg->result(), QDialog::Accepted);
  const InvestmentMemo m = MemoRepository(testing::stateDb(*state)).listMemos(ledgerId).at(0);
  // A new entry defaults to the fixed clock with its seconds kept (27), even though the time
  // button shows only hours and minutes.
  EXPECT_EQ(m.occurredAt.seconds(), DateTime::local(2025, 3, 15, 9, 41, 27).seconds());
  EXPECT_EQ(m.body, "今天很冷静");
  EXPECT_EQ(m.kind, InvestmentMemoKind::decision);
  EXPECT_EQ(m.title, std::nullopt);
  EXPECT_EQ(m.symbol, "510300");
  // The first account item means none, so no account is stored.
  EXPECT_EQ(m.accountId, std::nullopt);
}

TEST_F(MemoUiTest, PickingOnlyADateZeroesTheSeconds) {
  const int64_t id = add("九点四十一", DateTime::local(2025, 3, 10, 9, 41, 27), "标题", InvestmentMemoKind::mindset,
                         false, card);
  auto dlg = openEditor(stored(id));
  EXPECT_EQ(dlg->findChild<QLabel*>("dialogTitle")->text(), "编辑日记");
  EXPECT_EQ(dlg->titleField()->text(), "标题");
  // The entry's account is chosen once the accounts are there.
  EXPECT_EQ(dlg->accountBox()->currentText(), "招行卡");
  onModal([](QWidget* picker) {
    picker->findChild<QCalendarWidget*>("calendar")->setSelectedDate(QDate(2025, 3, 12));
    testing::buttonNamed(picker, "confirmButton")->click();
  });
  dlg->pickDate();
  // Picking a date keeps the hour and minute, moves the entry to the chosen day and sets seconds
  // to 0: 09:41:27 becomes 09:41:00.
  EXPECT_EQ(dlg->occurredAt(), DateTime::local(2025, 3, 12, 9, 41, 0));
  dlg->save();
  state->settleWrites();
  EXPECT_EQ(stored(id).occurredAt, DateTime::local(2025, 3, 12, 9, 41, 0));
  // The account chosen when the editor opened is saved back unchanged.
  EXPECT_EQ(stored(id).accountId, card);
}

TEST_F(MemoUiTest, PickingATimeKeepsTheDayAndZeroesTheSeconds) {
  auto dlg = openEditor();
  onModal([](QWidget* picker) {
    picker->findChild<QSpinBox*>("hourBox")->setValue(7);
    picker->findChild<QSpinBox*>("minuteBox")->setValue(5);
    testing::buttonNamed(picker, "confirmButton")->click();
  });
  dlg->pickTime();
  // The new time applies to the same day with seconds at 0.
  EXPECT_EQ(dlg->occurredAt(), DateTime::local(2025, 3, 15, 7, 5, 0));
  EXPECT_EQ(dlg->timeButton()->text(), "07:05");
  // Cancelling changes nothing.
  onModal([](QWidget* picker) { picker->close(); });
  dlg->pickTime();
  EXPECT_EQ(dlg->occurredAt(), DateTime::local(2025, 3, 15, 7, 5, 0));
}

TEST_F(MemoUiTest, TheFieldsCheckTitleAndBodyBeforeAnythingIsWritten) {
  auto dlg = openEditor();
  dlg->titleField()->setText(QString(81, QChar(0x4E00)));
  dlg->bodyField()->setText("   ");
  dlg->save();
  state->settleWrites();
  // Both messages show at once, so each field is checked rather than stopping at the first error.
  EXPECT_EQ(errorUnder(dlg->titleField()), "标题不能超过 80 字");
  EXPECT_EQ(errorUnder(dlg->bodyField()), "正文不能为空");
  EXPECT_EQ(countMemos(), 0);
  // A refusal by the fields leaves the button usable, so the user can correct and save again.
  EXPECT_TRUE(dlg->saveButton()->isEnabled());
  // 80 ideographs after trimming are accepted, matching the repository's limit.
  dlg->titleField()->setText("  " + QString(80, QChar(0x4E00)) + "  ");  // 80 after trimming
  dlg->bodyField()->setText("正文");
  dlg->save();
  state->settleWrites();
  EXPECT_EQ(countMemos(), 1);
}

TEST_F(MemoUiTest, ARefusalOfTheStoreIsAToastAndTheDialogStaysEditable) {
  const int64_t id = add("会被删掉", DateTime::local(2025, 3, 10, 9));
  auto dlg = openEditor(stored(id));
  // The entry is removed behind the open dialog, so the save that follows is an update of a
  // missing row.
  MemoRepository(testing::stateDb(*state)).remove(id);
  state->flushChanges();
  dlg->bodyField()->setText("改过的");
  dlg->save();
  state->settleWrites();
  // The repository's not-found message appears as a toast. The dialog stays open, stops saving and
  // keeps the edited text.
  EXPECT_EQ(toast(dlg.get()), "日记不存在");
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_FALSE(dlg->saving());
  EXPECT_TRUE(dlg->saveButton()->isEnabled());
  EXPECT_EQ(dlg->bodyField()->text(), "改过的");
}

// An entry an earlier build stored on another ledger's account is not locked by it: the editor
// shows no account of this ledger, and a change of its text is saved.
TEST_F(MemoUiTest, AnEntryOnAnotherLedgersAccountCanStillBeEdited) {
  const int64_t other = LedgerRepository(testing::stateDb(*state)).create("旅行", "CNY");
  const int64_t foreign = AccountRepository(testing::stateDb(*state)).add(other, testing::accountDraft("别处的卡"));
  const int64_t id = add("原文", DateTime::local(2025, 3, 10, 9));
  // Points the entry at another ledger's account with raw SQL, a state the repository's own checks
  // would refuse.
  testing::stateDb(*state).run("UPDATE \"investment_memos\" SET \"account_id\" = ? WHERE \"id\" = ?", foreign, id);
  state->flushChanges();
  auto dlg = openEditor(stored(id));
  EXPECT_EQ(dlg->accountBox()->currentText(), "不选");  // not in this ledger's list
  dlg->bodyField()->setText("改过的");
  // The repository refuses another ledger's account on update. This save succeeds, so the dialog
  // does not send the foreign id back.
  dlg->save();
  state->settleWrites();
  EXPECT_EQ(stored(id).body, "改过的");
}

TEST_F(MemoUiTest, TheRailReachesThePage) {
  // The "/memos" route is registered and builds a MemoPage.
  EXPECT_TRUE(hasPage(windowPages(), "/memos"));
  std::unique_ptr<QWidget> made(pageFor(windowPages(), "/memos", "日记", *state));
  EXPECT_NE(qobject_cast<MemoPage*>(made.get()), nullptr);
}

}  // namespace
}  // namespace vellumar
