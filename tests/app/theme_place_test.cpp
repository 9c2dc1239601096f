// A switch of the theme restyles the page in place; the reader finds it where they left it: 流水
// scrolled as far and its focused row focused, a long reply and the snapshot preview scrolled as
// far with the same text selected, and the list under an open 编辑流水 where it was.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>

#include "app/ledger_app.h"
#include "app/shell/app_shell.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/account/data/account_repository.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/ai_advisor/providers/advisor_providers.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/snapshot/ui/snapshot_tab.h"
#include "features/transaction/data/transaction_repository.h"
#include "features/transaction/ui/tx_row.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/lazy_list.h"
#include "shared/widgets/markdown_view.h"
#include "support/ledger_fixture.h"
#include "support/state_database.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

// The real window in the light theme over a ledger with a long month of lunches and a long reply.
class ThemePlaceTest : public ::testing::Test {
 protected:
  // The light theme is applied first, so the fixture's dark flag starts false and each
  // switchTheme() toggles from a known theme. The data is written before the window is built, so
  // its first reads see it.
  void SetUp() override {
    LedgerApp::applyTheme(*qApp, false);
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    AppDatabase& db = testing::stateDb(*state);
    ledger = state->get(currentLedgerProvider)->value()->id;
    const int64_t card = AccountRepository(db).add(ledger, testing::accountDraft("招行卡", AccountKind::cash, 1000000));
    // 150 lunches over this month's first 25 days: a list several windows long.
    testing::addLunches(db, ledger, card, 150, 4);
    std::string reply;
    // 400 paragraphs make a reply far past the 5000-character bar that reply() uses to find it.
    for (int i = 0; i < 400; ++i) reply += "第 " + std::to_string(i) + " 段：先建立应急金，再考虑长期投资，保持纪律。\n\n";
    session = AdviceRepository(db).createStandalone(ledger, "m", reply, std::string("长回复"));
    app = std::make_unique<LedgerApp>(*state);
    // With startup tasks off, no toast or update check runs during the test.
    app->window()->shell()->setRunStartupTasks(false);
    // A fixed size keeps the scroll ranges the same, so positions such as 1500 and 1800 mean the
    // same place on every run.
    app->window()->resize(1100, 640);
    app->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // applyTheme acts on the shared application, so light is restored for the next test. The app
    // is reset before the state it reads from.
    LedgerApp::applyTheme(*qApp, false);
    app.reset();
    state.reset();
  }

  QWidget* page() const { return app->window()->shell()->currentPage(); }
  void go(const char* where) {
    app->router().go(QString::fromLatin1(where));
    // The 50 ms wait lets the router build and show the page.
    QTest::qWait(50);
  }
  // Switches to the other theme: the page stays, restyled in place.
  void switchTheme() {
    // The QPointer nulls itself if the page is deleted. Together with the equality check below,
    // this proves the switch kept the same page object.
    QPointer<QWidget> before = page();
    dark = !dark;
    app->switchTheme(dark);
    QApplication::processEvents();
    ASSERT_TRUE(before);
    ASSERT_EQ(page(), before.data());
    ASSERT_EQ(currentTheme().scheme.dark, dark);
  }
  // This returns null until the first LazyList holds more than 100 items, so waiting on it waits
  // for the month's rows to load.
  LazyList* list() const {
    auto* l = page()->findChild<LazyList*>();
    return l && l->count() > 100 ? l : nullptr;
  }
  // The shown reply's view, once its text is laid in whole.
  MarkdownView* reply() const {
    // A view counts only when it is visible, holds the long reply and has finished importing and
    // relayouting. Until then this returns null, so tests wait for a laid-out view.
    for (MarkdownView* v : page()->findChildren<MarkdownView*>())
      if (v->isVisible() && v->source().size() > 5000 && !v->importing() && !v->relayouting()) return v;
    return nullptr;
  }
  // This walks up the parents to the nearest scroll area and returns null if there is none.
  static QAbstractScrollArea* scrollAround(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
      if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) return area;
    return nullptr;
  }

  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  std::unique_ptr<LedgerApp> app;
  int64_t ledger = 0;
  int64_t session = 0;
  bool dark = false;
};

TEST_F(ThemePlaceTest, TheTransactionListKeepsItsScrollAndItsFocusedRow) {
  go("/transactions");
  ASSERT_TRUE(QTest::qWaitFor([&] { return list() != nullptr; }, 5000));
  QScrollBar* bar = list()->verticalScrollBar();
  // A maximum above 2000 keeps 1500 short of the end, so the value is not clamped.
  ASSERT_GT(bar->maximum(), 2000) << "the month is several windows long";
  bar->setValue(1500);
  QApplication::processEvents();
  // The keyboard on a row in view: its ⋮ button.
  int item = -1;
  // Only built rows have widgets. The first TxRow whose top is below 100 px is taken, so the
  // chosen row sits inside the view rather than at its edge.
  for (int i : list()->builtIndices())
    if (qobject_cast<TxRow*>(list()->widgetAt(i)) && list()->widgetAt(i)->geometry().top() > 100) {
      item = i;
      break;
    }
  ASSERT_GE(item, 0);
  // Title plus subtitle identify the transaction. After the switch the row at the same index must
  // show the same one.
  const QString title = static_cast<TxRow*>(list()->widgetAt(item))->title() + static_cast<TxRow*>(list()->widgetAt(item))->subtitle();
  list()->widgetAt(item)->findChild<QToolButton*>(QStringLiteral("txMore"))->setFocus(Qt::TabFocusReason);

  // Two rounds cover light to dark and dark back to light.
  for (int round = 0; round < 2; ++round) {
    switchTheme();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list() != nullptr; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return list()->verticalScrollBar()->value() == 1500; }, 5000))
        << "scrolled to " << list()->verticalScrollBar()->value() << " in the " << (dark ? "dark" : "light") << " theme";
    // The widget at the index is fetched anew after each switch, not kept from before.
    auto* row = qobject_cast<TxRow*>(list()->widgetAt(item));
    ASSERT_NE(row, nullptr) << "the focused row is in view";
    EXPECT_EQ(row->title() + row->subtitle(), title);
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->window()->focusWidget() == row->findChild<QToolButton*>(QStringLiteral("txMore")); }, 5000))
        << "the focus is on the same row's ⋮";
  }
}

TEST_F(ThemePlaceTest, ALongReplyKeepsItsScrollAndItsSelection) {
  go("/advisor");
  openAdviceSession(*state, session);
  ASSERT_TRUE(QTest::qWaitFor([&] { return reply() != nullptr; }, 10000));
  QAbstractScrollArea* area = scrollAround(reply());
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return area->verticalScrollBar()->maximum() > 3000; }, 5000));
  // Half the maximum puts the view in the middle of the reply, away from both clamped ends.
  const int scrolled = area->verticalScrollBar()->maximum() / 2;
  area->verticalScrollBar()->setValue(scrolled);
  // Characters 1200 to 1350 give a 150-character selection, checked below.
  reply()->setSelectionRange(1200, 1350);
  const QString selected = reply()->selectedText();
  ASSERT_EQ(selected.size(), 150);

  switchTheme();
  QPointer<MarkdownView> view;
  // The view is found again and guarded by a QPointer, so a deleted view reads as null instead of
  // dangling.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (view = reply()) != nullptr; }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return view && view->selectionRange() == std::make_pair(1200, 1350); }, 5000));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->selectedText(), selected);
  // The scroll area is taken from around the view found after the switch.
  area = scrollAround(view);
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return area->verticalScrollBar()->value() == scrolled; }, 5000))
      << "scrolled to " << area->verticalScrollBar()->value() << ", not " << scrolled;
}

TEST_F(ThemePlaceTest, TheSnapshotPreviewKeepsItsScrollAndItsSelection) {
  go("/advisor");
  auto* tab = page()->findChild<SnapshotTab*>();
  ASSERT_NE(tab, nullptr);
  tab->generateButton()->click();
  // The preview is shown and the button is enabled again, so generation has ended.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab->showsPreview() && tab->generateButton()->isEnabled(); }, 10000));
  QTest::qWait(50);
  auto* formatted = page()->findChild<QTextBrowser*>(QStringLiteral("formattedPreview"));
  ASSERT_NE(formatted, nullptr);
  QScrollBar* bar = formatted->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 200) << "the preview is longer than its view";
  // The anchor is at 40 and the position at 90, a 50-character selection the poll below compares
  // by anchor and position.
  QTextCursor cursor(formatted->document());
  cursor.setPosition(40);
  cursor.setPosition(90, QTextCursor::KeepAnchor);
  formatted->setTextCursor(cursor);
  const QString selected = formatted->textCursor().selectedText();
  bar->setValue(bar->maximum() / 2);
  // The value is read back rather than assumed, in case the bar adjusted what was set.
  const int scrolled = bar->value();

  switchTheme();
  // The preview is looked up again on each poll, and the same scroll and cursor are awaited.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    auto* now = page()->findChild<QTextBrowser*>(QStringLiteral("formattedPreview"));
    return now && now->verticalScrollBar()->value() == scrolled && now->textCursor().anchor() == 40 &&
           now->textCursor().position() == 90;
  }, 5000));
  auto* now = page()->findChild<QTextBrowser*>(QStringLiteral("formattedPreview"));
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->verticalScrollBar()->value(), scrolled);
  EXPECT_EQ(now->textCursor().selectedText(), selected);
}

// Under an open 编辑流水 the page behind the dialog is restyled; the list there stays where the
// person scrolled it, while the dialog is open and after it closes.
TEST_F(ThemePlaceTest, TheListUnderAnOpenTransactionEditorStaysWhereItWas) {
  go("/transactions");
  ASSERT_TRUE(QTest::qWaitFor([&] { return list() != nullptr; }, 5000));
  list()->verticalScrollBar()->setValue(1800);
  QApplication::processEvents();
  TxRow* row = nullptr;
  for (int i : list()->builtIndices())
    if ((row = qobject_cast<TxRow*>(list()->widgetAt(i)))) break;
  ASSERT_NE(row, nullptr);
  bool checked = false;
  // The zero-delay timer fires once the editor opened by choose() is running. The assert after
  // choose() shows that choose() returns only after this callback has run.
  QTimer::singleShot(0, [&] {
    auto* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr) << "编辑流水 is open";
    // ASSERT failures inside this lambda only return from the lambda. The checked flag reveals
    // whether it ran to the end.
    switchTheme();
    EXPECT_TRUE(QTest::qWaitFor([&] { return list() && list()->verticalScrollBar()->value() == 1800; }, 5000))
        << "the list behind the dialog is at " << (list() ? list()->verticalScrollBar()->value() : -1);
    checked = true;
    // Closing the dialog ends its modal loop, so choose() returns.
    dialog->close();
  });
  row->choose(QStringLiteral("edit"));
  ASSERT_TRUE(checked);
  // After the dialog is gone, the list must still be at 1800.
  QTest::qWait(100);
  ASSERT_NE(list(), nullptr);
  EXPECT_EQ(list()->verticalScrollBar()->value(), 1800);
}

}  // namespace
}  // namespace vellumar
