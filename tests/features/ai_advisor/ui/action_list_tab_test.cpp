// The action list: the filters, the limit to one session and its chip, ticking, and the order of
// cards and rows.
#include "features/ai_advisor/ui/action_list_tab.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "core/db/app_database.h"
#include "core/utils/month.h"
#include "features/ai_advisor/ui/advisor_ui_fixture.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/card_list.h"
#include "shared/widgets/segmented_buttons.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using testing::AdvisorUiTest;

// Each test builds its own ActionListTab on the fixture's window and changes the ledger through
// the archive or the shared state. It then drains so that the tab's rebuilds have run before the
// checks read its cards.
class ActionListTabTest : public AdvisorUiTest {
 protected:
  // Resizes the tab to the window and shows it before draining, so the first build has run when
  // the caller gets the pointer. The window is the tab's parent, so the test never deletes it.
  ActionListTab* open() {
    auto* tab = new ActionListTab(*state, window.get());
    tab->resize(window->size());
    window->show();
    drain();
    return tab;
  }
  // A done session with the reply's checklist lines as its items.
  int64_t session(const std::string& model, const std::string& reply) {
    return archive().createStandalone(ledger, model, reply, std::nullopt);
  }
  // The ids come in the tab's card order, which the tests compare against newest-session-first
  // lists.
  std::vector<int64_t> cardIds(ActionListTab* tab) {
    std::vector<int64_t> ids;
    for (auto* c : tab->cards()) ids.push_back(c->sessionId());
    return ids;
  }
  // Only labels named actionText count, so a card's header and count text never show up here. The
  // rows come in the order findChildren returns them, and the tests treat that as the row order.
  QStringList rowTexts(ActionSessionCard* card) {
    QStringList out;
    for (auto* l : card->findChildren<QLabel*>(QStringLiteral("actionText"))) out << l->text();
    return out;
  }
};

// On an empty ledger the segmented control starts at index 0, the first of its three filters. The
// empty hint shows and the session-limit chip stays hidden.
TEST_F(ActionListTabTest, NoItemsShowsTheControlAndTheHint) {
  ActionListTab* tab = open();
  EXPECT_EQ(tab->filterButtons()->selected(), 0);
  EXPECT_EQ(tab->filterButtons()->button(0)->text(), QStringLiteral("未完成"));
  EXPECT_EQ(tab->filterButtons()->button(1)->text(), QStringLiteral("全部"));
  EXPECT_EQ(tab->filterButtons()->button(2)->text(), QStringLiteral("已完成"));
  EXPECT_TRUE(tab->showsEmptyHint());
  EXPECT_TRUE(tab->limitChip()->isHidden());
}

// Hidden (another tab of the advisor is shown), the list is not built at each change of the
// sessions or their items (a streaming reply changes them many times); it is built when shown.
TEST_F(ActionListTabTest, AHiddenListIsBuiltWhenShown) {
  ActionListTab* tab = open();
  tab->hide();
  // A rebuild replaces the column widget, so comparing this pointer afterwards tells whether the
  // list was built again.
  QWidget* before = tab->findChild<CardList*>()->column();
  const int64_t s = session("a", "- [ ] 甲\n- [ ] 乙");
  drain();
  EXPECT_EQ(tab->findChild<CardList*>()->column(), before) << "nothing is built while hidden";
  tab->show();
  drain();
  EXPECT_NE(tab->findChild<CardList*>()->column(), before);
  ASSERT_EQ(cardIds(tab), std::vector<int64_t>{s});
  EXPECT_EQ(rowTexts(tab->cards()[0]), (QStringList{"甲", "乙"}));

  // Asked while hidden, the cards are those of now.
  tab->hide();
  // The second session is newer, so it comes first (t before s), although the hidden tab has not
  // rebuilt its column.
  const int64_t t = session("b", "- [ ] 丙");
  drain();
  EXPECT_EQ(cardIds(tab), (std::vector<int64_t>{t, s}));
}

TEST_F(ActionListTabTest, TheFiltersShowOpenAllOrDoneItems) {
  // Session s has its middle item done. allDone has its only item done and is created later, so it
  // is the newer card under the all and done filters.
  const int64_t s = session("a", "- [ ] 甲\n- [ ] 乙\n- [ ] 丙");
  const auto items = archive().actions(s);
  archive().setActionDone(items[1].id, true);
  const int64_t allDone = session("b", "- [ ] 丁");
  archive().setActionDone(archive().actions(allDone)[0].id, true);
  ActionListTab* tab = open();

  // Each case clicks the button whose index is the filter's enum value, so ActionFilter's values
  // have to match the button order 0, 1, 2.
  struct Case {
    ActionFilter filter;
    std::vector<int64_t> cards;
    QStringList rowsOfFirst;
  } cases[] = {
      {ActionFilter::undone, {s}, {"甲", "丙"}},
      {ActionFilter::all, {allDone, s}, {"丁"}},
      {ActionFilter::done, {allDone, s}, {"丁"}},
  };
  // Under undone only s shows, without its done middle row. Under all and done, allDone's card
  // comes first because it is newer.
  for (const Case& c : cases) {
    tab->filterButtons()->button(static_cast<int>(c.filter))->click();
    EXPECT_EQ(tab->filter(), c.filter);
    EXPECT_EQ(cardIds(tab), c.cards) << static_cast<int>(c.filter);
    ASSERT_FALSE(tab->cards().isEmpty());
    EXPECT_EQ(rowTexts(tab->cards()[0]), c.rowsOfFirst) << static_cast<int>(c.filter);
  }
  // Under the done filter the second card is s, showing only its one done item.
  tab->filterButtons()->button(2)->click();
  EXPECT_EQ(rowTexts(tab->cards()[1]), QStringList{"乙"});
  // "已完成" with no done item at all: the hint, although items exist.
  archive().setActionDone(items[1].id, false);
  archive().setActionDone(archive().actions(allDone)[0].id, false);
  drain();
  EXPECT_TRUE(tab->showsEmptyHint());
}

TEST_F(ActionListTabTest, SessionsNewestFirstAndTheirItemsOldestFirst) {
  const int64_t older = session("旧", "- [ ] 一\n- [ ] 二");
  const int64_t newer = session("新", "- [ ] 三");
  // An item added after extraction goes after the extracted ones within its card, whatever the
  // done state of the rows.
  archive().addAction(older, "四");  // added later, listed last in its card
  const auto items = archive().actions(older);
  archive().setActionDone(items[0].id, true);
  ActionListTab* tab = open();
  tab->setFilter(ActionFilter::all);
  EXPECT_EQ(cardIds(tab), (std::vector<int64_t>{newer, older}));
  EXPECT_EQ(rowTexts(tab->cards()[1]), (QStringList{"一", "二", "四"})) << "whatever their done state";
}

// A tick the ledger refuses is told, and the box shows the stored state again.
TEST_F(ActionListTabTest, ARefusedTickShowsTheStoredStateAgain) {
  const int64_t s = session("a", "- [ ] 甲\n- [ ] 乙");
  ActionListTab* tab = open();
  // The trigger aborts every UPDATE on advice_actions, so the tick fails inside the ledger rather
  // than in the tab.
  testing::stateDb(*state).exec(
      "CREATE TRIGGER refuse_ticks BEFORE UPDATE ON advice_actions BEGIN SELECT RAISE(ABORT, '拒绝写入'); END");
  QCheckBox* box = tab->cards()[0]->checks()[0];
  box->click();
  // The box is checked before settleWrites, so the write must still be pending off this thread
  // while the box is disabled.
  EXPECT_FALSE(box->isEnabled()) << "held while its write runs";
  // Waits for the pending write to finish and its result to reach the tab; only then can the
  // refusal toast and the reset box be seen.
  state->settleWrites();
  EXPECT_FALSE(visibleToastText(window.get()).value_or(QString()).isEmpty());
  EXPECT_FALSE(box->isChecked());
  EXPECT_TRUE(box->isEnabled());
  // With the trigger gone and the loop drained, the ledger still holds the item as undone and both
  // rows remain.
  testing::stateDb(*state).exec("DROP TRIGGER refuse_ticks");
  drain();
  EXPECT_FALSE(archive().actions(s)[0].done);
  EXPECT_EQ(rowTexts(tab->cards()[0]), (QStringList{"甲", "乙"}));
}

// The count reads done over total. A tick under the undone filter hides the row but still counts
// it: "0 / 2" becomes "1 / 2".
TEST_F(ActionListTabTest, TickingUnderUndoneRemovesTheRowAndRaisesTheCount) {
  const int64_t s = session("a", "- [ ] 甲\n- [ ] 乙");
  ActionListTab* tab = open();
  ASSERT_EQ(tab->cards().size(), 1);
  EXPECT_EQ(tab->cards()[0]->countText(), QStringLiteral("0 / 2"));
  tab->cards()[0]->checks()[0]->click();
  drain();
  ASSERT_EQ(tab->cards().size(), 1);
  EXPECT_EQ(rowTexts(tab->cards()[0]), QStringList{"乙"});
  EXPECT_EQ(tab->cards()[0]->countText(), QStringLiteral("1 / 2"));
  EXPECT_TRUE(archive().actions(s)[0].done);
  // The last one too: a session all done leaves "未完成".
  tab->cards()[0]->checks()[0]->click();
  drain();
  EXPECT_TRUE(tab->showsEmptyHint());
  // Under the all filter the finished session shows again, with its count "2 / 2".
  tab->setFilter(ActionFilter::all);
  EXPECT_EQ(tab->cards()[0]->countText(), QStringLiteral("2 / 2"));
}

// The limit is set through openSessionActions. Its chip joins the provider name, the model and the
// local creation date.
TEST_F(ActionListTabTest, TheLimitShowsOneSessionEvenWithoutItemsAndItsChipClearsIt) {
  const int64_t empty = session("空", "没有清单");
  const int64_t other = session("有", "- [ ] 甲");
  ActionListTab* tab = open();
  openSessionActions(*state, empty);
  drain();
  EXPECT_FALSE(tab->limitChip()->isHidden());
  EXPECT_EQ(tab->limitChip()->text(), QStringLiteral("只看：手动粘贴 · 空 · ") +
                                          QString::fromStdString(formatDate(archive().session(empty)->createdAt.toLocal())));
  // A session whose reply has no checklist still shows under the limit, as a header without count
  // text and without the hint.
  EXPECT_EQ(cardIds(tab), std::vector<int64_t>{empty}) << "its header only";
  EXPECT_TRUE(tab->cards()[0]->countText().isEmpty());
  EXPECT_FALSE(tab->showsEmptyHint());
  tab->limitChip()->click();
  drain();
  // Clicking the chip stores an empty optional as the session filter. The list goes back to the
  // undone filter, where only the session with an open item shows.
  EXPECT_FALSE(state->get(actionSessionFilterProvider)->value()->has_value());
  EXPECT_EQ(cardIds(tab), std::vector<int64_t>{other});
  EXPECT_TRUE(tab->limitChip()->isHidden());
}

// Once the limited session is deleted there is no header to read, so the chip falls back to '#'
// plus the stored id.
TEST_F(ActionListTabTest, ALimitToADeletedSessionReadsItsIdAndShowsTheHint) {
  const int64_t s = session("a", "- [ ] 甲");
  ActionListTab* tab = open();
  openSessionActions(*state, s);
  archive().deleteSession(s);
  drain();
  EXPECT_EQ(tab->limitChip()->text(), QStringLiteral("只看：#") + QString::number(s));
  EXPECT_TRUE(tab->cards().isEmpty());
  EXPECT_TRUE(tab->showsEmptyHint());
}

TEST_F(ActionListTabTest, AddingEditingAndDeletingItems) {
  const int64_t s = session("a", "- [ ] 甲");
  ActionListTab* tab = open();
  // onModal is registered before the click that opens the dialog, because the dialog blocks until
  // the handler closes it. The typed "  乙  " is expected to come back trimmed.
  testing::onModal([](QWidget* dlg) {
    testing::typeKeys(dlg->findChild<QLineEdit*>(QStringLiteral("promptField")), QStringLiteral("  乙  "));
    testing::buttonNamed(dlg, "confirmButton")->click();
  });
  tab->cards()[0]->findChild<QToolButton*>(QStringLiteral("addAction"))->click();
  drain();
  EXPECT_EQ(rowTexts(tab->cards()[0]), (QStringList{"甲", "乙"})) << "new items are open";
  testing::onModal([](QWidget* dlg) {
    auto* field = dlg->findChild<QLineEdit*>(QStringLiteral("promptField"));
    EXPECT_EQ(field->text(), QStringLiteral("甲"));
    field->setText(QStringLiteral("甲改"));
    testing::buttonNamed(dlg, "confirmButton")->click();
  });
  tab->cards()[0]->findChildren<QToolButton*>(QStringLiteral("editAction"))[0]->click();
  drain();
  EXPECT_EQ(rowTexts(tab->cards()[0]), (QStringList{"甲改", "乙"}));
  // Index 1 is the second row's delete button. No onModal handler is set, because deleting asks no
  // question.
  tab->cards()[0]->findChildren<QToolButton*>(QStringLiteral("deleteAction"))[1]->click();  // at once, no question
  drain();
  EXPECT_EQ(rowTexts(tab->cards()[0]), QStringList{"甲改"});
  EXPECT_EQ(archive().actions(s).size(), 1u);
}

// An item another program changed since the list showed it is not deleted by the click: the
// refusal is said, and the list shows the item as it is now.
TEST_F(ActionListTabTest, AnItemChangedSinceTheListShowedItIsNotDeletedAndShownAgain) {
  const int64_t s = session("a", "- [ ] 甲\n- [ ] 乙");
  ActionListTab* tab = open();
  // A second connection to the same ledger file changes the item's text outside the tab, so the
  // text the tab shows is out of date when the delete runs.
  auto other = AppDatabase::open((dir / "ledger.sqlite").string());
  other->run("UPDATE advice_actions SET content = '甲改' WHERE id = ?", archive().actions(s)[0].id);
  tab->cards()[0]->findChildren<QToolButton*>(QStringLiteral("deleteAction"))[0]->click();
  drain();
  // The refused delete leaves both items in the ledger, and the card is rebuilt with the changed
  // text.
  EXPECT_EQ(visibleToastText(window.get()).value_or(QString()), QStringLiteral("行动项已被其他程序修改，未删除"));
  EXPECT_EQ(archive().actions(s).size(), 2u);
  ASSERT_EQ(tab->cards().size(), 1);
  EXPECT_EQ(rowTexts(tab->cards()[0]), (QStringList{"甲改", "乙"}));
  // Shown as it is now, one more click deletes it.
  tab->cards()[0]->findChildren<QToolButton*>(QStringLiteral("deleteAction"))[0]->click();
  drain();
  EXPECT_EQ(rowTexts(tab->cards()[0]), QStringList{"乙"});
}

// No drain before the checks: the click sets the selected session and switches the advisor to the
// archive tab index right away.
TEST_F(ActionListTabTest, ViewAdviceOpensTheArchiveAtTheSession) {
  const int64_t s = session("a", "- [ ] 甲");
  ActionListTab* tab = open();
  tab->cards()[0]->findChild<QPushButton*>(QStringLiteral("openSession"))->click();
  EXPECT_EQ(*state->get(selectedSessionProvider)->value(), s);
  EXPECT_EQ(*state->get(advisorTabProvider)->value(), kArchiveTabIndex);
}

}  // namespace
}  // namespace vellumar
