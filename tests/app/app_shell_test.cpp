// The window offscreen: start page and selection, the saved rail order, dragging in the rail, and
// the page rebuilt when privacy mode flips.
#include <gtest/gtest.h>

#include "support/qt_print.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QPointer>
#include <QTabBar>
#include <QToolButton>

#include <fstream>
#include <memory>
#include <tuple>

#include "support/window_state.h"
#include "app/ledger_app.h"
#include "app/router.h"
#include "app/shell/app_shell.h"
#include "app/shell/nav_rail.h"
#include "core/money/money.h"
#include "core/storage/backup_files.h"
#include "shared/widgets/focus_ring.h"
#include "shared/widgets/screen_fit.h"
#include "shared/state/settings_providers.h"
#include "support/state_database.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

std::vector<QString> railPaths(AppShell* shell) {
  std::vector<QString> out;
  for (NavTile* t : shell->rail()->tiles()) out.push_back(t->destination().path);
  return out;
}

std::vector<QString> selectedPaths(AppShell* shell) {
  std::vector<QString> out;
  for (NavTile* t : shell->rail()->tiles())
    if (t->isSelected()) out.push_back(t->destination().path);
  return out;
}

class AppShellTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }
  void TearDown() override {
    app.reset();
    state.reset();
    privacyModeOn = false;
  }
  void open(PageList pages = windowPages()) {
    app.reset();
    state.reset();
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    app = std::make_unique<LedgerApp>(*state, std::move(pages));
    app->window()->shell()->setRunStartupTasks(false);
    app->show();
    QApplication::processEvents();
  }
  AppShell* shell() { return app->window()->shell(); }

  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  std::unique_ptr<LedgerApp> app;
};

TEST_F(AppShellTest, OpensAtAccountsWithThatEntrySelected) {
  EXPECT_EQ(app->window()->windowTitle(), QStringLiteral("Vellumar"));
  // 1280 × 720 at 10,10 where the screen has room; on a smaller screen (the offscreen one is
  // 800 × 600) as much as it holds, inside it.
  const QRect available = app->window()->screen()->availableGeometry();
  const QRect fitted = fitWindowRect(QPoint(10, 10), QSize(1280, 720), available, QMargins());
  EXPECT_EQ(app->window()->size(), fitted.size());
  EXPECT_EQ(app->window()->pos(), fitted.topLeft());
  if (available.width() >= 1290 && available.height() >= 730) {
    EXPECT_EQ(app->window()->size(), QSize(1280, 720));
    EXPECT_EQ(app->window()->pos(), QPoint(10, 10));
  }
  EXPECT_EQ(app->router().location(), QStringLiteral("/accounts"));
  EXPECT_EQ(selectedPaths(shell()), std::vector<QString>{QStringLiteral("/accounts")});
  EXPECT_EQ(railPaths(shell()).size(), 8u);
  EXPECT_NE(shell()->currentPage(), nullptr);
}

TEST_F(AppShellTest, ClickingAnEntryGoesThereAtOnce) {
  NavTile* trades = shell()->rail()->tiles()[4];
  ASSERT_EQ(trades->destination().path, QStringLiteral("/trades"));
  QTest::mouseClick(trades, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(app->router().location(), QStringLiteral("/trades"));
  EXPECT_EQ(selectedPaths(shell()), std::vector<QString>{QStringLiteral("/trades")});
  auto* title = shell()->currentPage()->findChild<QLabel*>();
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("交易"));
}

NavTile* focusedTile() { return qobject_cast<NavTile*>(QApplication::focusWidget()); }

// Tab reaches the rail (one stop, at the page shown), the arrows, Home and End move among its
// entries, Enter goes to the focused one and the focus stays on it.
TEST_F(AppShellTest, TabReachesTheRailAndTheArrowsMoveInIt) {
  QWidget* window = app->window();
  QApplication::setActiveWindow(window);
  window->setFocus();
  int stops = 0;
  for (; stops < 80 && !focusedTile(); ++stops) QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
  ASSERT_NE(focusedTile(), nullptr) << "no rail entry within 80 Tab stops";
  EXPECT_EQ(focusedTile()->destination().path, "/accounts");
  // One stop only: the next Tab leaves the rail.
  QTest::keyClick(focusedTile(), Qt::Key_Tab);
  EXPECT_EQ(focusedTile(), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_NE(focusedTile(), nullptr);

  QTest::keyClick(focusedTile(), Qt::Key_Down);
  ASSERT_NE(focusedTile(), nullptr);
  EXPECT_EQ(focusedTile()->destination().path, "/reports");
  EXPECT_EQ(app->router().location(), "/accounts");  // moving is not going
  QTest::keyClick(focusedTile(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(app->router().location(), "/reports");
  EXPECT_EQ(selectedPaths(shell()), std::vector<QString>{QStringLiteral("/reports")});
  ASSERT_NE(focusedTile(), nullptr);  // on the new entry of the same page
  EXPECT_EQ(focusedTile()->destination().path, "/reports");
  EXPECT_TRUE(focusedTile()->isSelected());
  QTest::keyClick(focusedTile(), Qt::Key_End);
  EXPECT_EQ(focusedTile()->destination().path, "/settings");
  QTest::keyClick(focusedTile(), Qt::Key_Down);  // round to the top
  EXPECT_EQ(focusedTile()->destination().path, "/accounts");
  QTest::keyClick(focusedTile(), Qt::Key_Up);
  EXPECT_EQ(focusedTile()->destination().path, "/settings");
  QTest::keyClick(focusedTile(), Qt::Key_Home);
  EXPECT_EQ(focusedTile()->destination().path, "/accounts");
  QTest::keyClick(focusedTile(), Qt::Key_Space);
  QApplication::processEvents();
  EXPECT_EQ(app->router().location(), "/accounts");
}

// Every Tab stop of the window is a control a person sees marked: the rail's entry, the privacy
// switch below it, then the page's controls, round to the rail again. No stop without a mark (a
// scrolling body), and a page that holds the focus for its keys is no stop and draws no ring round
// itself (which stood as a line along the rail).
TEST_F(AppShellTest, EveryTabStopIsAMarkedControlInTheOrderShown) {
  FocusRing::install(*qobject_cast<QApplication*>(QCoreApplication::instance()));
  QWidget* window = app->window();
  QApplication::setActiveWindow(window);
  QApplication::processEvents();
  // Opened, the window shows no focus on the rail (an entry would show its mark).
  EXPECT_EQ(focusedTile(), nullptr);
  auto* privacy = window->findChild<QToolButton*>(QStringLiteral("privacyToggle"));
  ASSERT_NE(privacy, nullptr);
  // The page the window opens at, then pages chosen later (the rail's entries are made anew).
  for (const QString& path : {QStringLiteral("/accounts"), QStringLiteral("/transactions"), QStringLiteral("/accounts")}) {
    SCOPED_TRACE(path.toStdString());
    if (app->router().location() != path) app->router().go(path);
    QApplication::processEvents();
    QWidget* page = shell()->currentPage();
    privacy->setFocus(Qt::TabFocusReason);
    // Back from the switch: the rail's entry of the page shown; forward: into the page.
    QTest::keyClick(privacy, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_NE(focusedTile(), nullptr);
    EXPECT_EQ(focusedTile()->destination().path, path);
    QTest::keyClick(focusedTile(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), privacy);
    QTest::keyClick(privacy, Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(page->isAncestorOf(QApplication::focusWidget()))
        << QApplication::focusWidget()->metaObject()->className();
    // Round the whole window: each stop is shown, is a control, and is marked.
    int stops = 0;
    for (; stops < 60 && !focusedTile(); ++stops) {
      QWidget* at = QApplication::focusWidget();
      ASSERT_NE(at, nullptr);
      const std::string what = std::string(at->metaObject()->className()) + "#" + at->objectName().toStdString();
      EXPECT_TRUE(at->isVisible()) << what;
      EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(at), nullptr) << what;
      EXPECT_NE(at, page) << what;
      QTest::keyClick(at, Qt::Key_Tab);
      QApplication::processEvents();
    }
    EXPECT_LT(stops, 60) << "the Tab key never came back to the rail";
  }
  // Chosen from the keyboard, a page that takes the focus for its keys holds it unmarked.
  QTest::keyClick(window, Qt::Key_4, Qt::ControlModifier);
  QApplication::processEvents();
  ASSERT_EQ(app->router().location(), QStringLiteral("/transactions"));
  EXPECT_EQ(QApplication::focusWidget(), shell()->currentPage());
  EXPECT_EQ(FocusRing::shownAround(), nullptr);
  // Going on to a page that takes no focus: the focus the old page held goes to nothing marked
  // (never on to the privacy switch).
  QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
  QApplication::processEvents();
  ASSERT_EQ(app->router().location(), QStringLiteral("/accounts"));
  EXPECT_NE(QApplication::focusWidget(), privacy);
  EXPECT_EQ(FocusRing::shownAround(), nullptr);
  EXPECT_EQ(focusedTile(), nullptr);
}

// With the focus on the rail, a page chosen by its keys (Ctrl+8 from AI 顾问) takes the focus along
// to its own entry: the rail shows one mark, the chosen entry's, never a ring on one entry and
// the choice on another.
TEST_F(AppShellTest, APageChosenByItsKeysFromTheRailLeavesOneMarkOnIt) {
  QWidget* window = app->window();
  QApplication::setActiveWindow(window);
  app->router().go(QStringLiteral("/advisor"));
  QApplication::processEvents();
  NavTile* advisor = nullptr;
  for (NavTile* t : shell()->rail()->tiles())
    if (t->destination().path == "/advisor") advisor = t;
  ASSERT_NE(advisor, nullptr);
  advisor->setFocus(Qt::TabFocusReason);
  QTest::keyClick(advisor, Qt::Key_8, Qt::ControlModifier);
  QApplication::processEvents();
  ASSERT_EQ(app->router().location(), "/settings");
  std::vector<QString> marked;
  for (NavTile* t : shell()->rail()->tiles())
    if (t->hasFocus() || t->isSelected()) marked.push_back(t->destination().path);
  EXPECT_EQ(marked, std::vector<QString>{QStringLiteral("/settings")});
  // Moved along the rail and not chosen, the focus stays where the arrows put it.
  QTest::keyClick(focusedTile(), Qt::Key_Up);
  ASSERT_NE(focusedTile(), nullptr);
  const QString moved = focusedTile()->destination().path;
  // The rail made anew (its order saved again): the focus goes straight to the new entry.
  std::vector<QString> focusedOn;
  auto watch = QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
    focusedOn.push_back(now ? now->objectName() : QString());
  });
  writeSetting(*state, "nav_order", navOrderText(orderedDestinations(std::nullopt)));
  QApplication::processEvents();
  QObject::disconnect(watch);
  ASSERT_NE(focusedTile(), nullptr);
  EXPECT_EQ(focusedTile()->destination().path, moved);
  EXPECT_EQ(focusedOn, std::vector<QString>{QStringLiteral("navTile:") + moved});
}

// Ctrl+1 … Ctrl+8 open the rail's entries in the order shown, the saved order included.
TEST_F(AppShellTest, CtrlAndADigitOpensThatEntrysPage) {
  QWidget* window = app->window();
  QApplication::setActiveWindow(window);
  const auto paths = railPaths(shell());
  for (int i = 7; i >= 0; --i) {
    QTest::keyClick(window, Qt::Key(Qt::Key_1 + i), Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(app->router().location(), paths[std::size_t(i)]) << "Ctrl+" << i + 1;
  }
  EXPECT_EQ(shell()->rail()->tiles()[1]->toolTip(), "报表（Ctrl+2）");
  writeSetting(*state, "nav_order", "/settings,/accounts");
  QApplication::processEvents();
  QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(app->router().location(), "/settings");
}

TEST_F(AppShellTest, SavedOrderPutsSettingsFirst) {
  writeSetting(*state, "nav_order", "/settings,/accounts");
  QApplication::processEvents();
  const std::vector<QString> expected = {"/settings", "/accounts", "/reports", "/overview",
                                         "/transactions", "/trades", "/memos", "/advisor"};
  EXPECT_EQ(railPaths(shell()), expected);
  EXPECT_EQ(selectedPaths(shell()), std::vector<QString>{QStringLiteral("/accounts")});
  EXPECT_EQ(app->router().location(), QStringLiteral("/accounts"));
}

TEST_F(AppShellTest, DraggingTheLastEntryToTheTopIsSavedAndSurvivesARestart) {
  auto tiles = shell()->rail()->tiles();
  NavTile* last = tiles.back();
  NavTile* first = tiles.front();
  const QPoint start = last->rect().center();
  const QPoint target = last->mapFrom(shell()->rail(), first->geometry().topLeft() + QPoint(10, 4));
  QTest::mousePress(last, Qt::LeftButton, {}, start);
  QTest::mouseMove(last, start - QPoint(0, 20));
  QTest::mouseMove(last, target);
  QTest::mouseRelease(last, Qt::LeftButton, {}, target);
  QApplication::processEvents();
  EXPECT_EQ(state->get(settingProvider, "nav_order")->valueOr(std::nullopt).value_or(""),
            "/settings,/accounts,/reports,/overview,/transactions,/trades,/memos,/advisor");
  EXPECT_EQ(railPaths(shell()).front(), QStringLiteral("/settings"));
  EXPECT_EQ(app->router().location(), QStringLiteral("/accounts"));  // a drag is not a click
  state->settleWrites();  // stored on a worker

  open();  // a restart over the same ledger
  EXPECT_EQ(railPaths(shell()).front(), QStringLiteral("/settings"));
  EXPECT_EQ(railPaths(shell())[1], QStringLiteral("/accounts"));
}

TEST_F(AppShellTest, FlippingPrivacyRebuildsThePage) {
  PageList pages = windowPages();
  // A stand-in page that shows one amount, in place of the real diary page.
  std::erase_if(pages, [](const PageEntry& p) { return p.path == "/memos"; });
  pages.push_back({"/memos", [](AppState&) -> QWidget* {
                     auto* page = new QLabel;
                     page->setObjectName(QStringLiteral("amount"));
                     page->setText(QString::fromStdString(Money::format(123456)));
                     return page;
                   }});
  open(pages);
  app->router().go("/memos");
  QApplication::processEvents();
  auto* before = shell()->findChild<QLabel*>(QStringLiteral("amount"));
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->text(), QStringLiteral("1,234.56"));
  QPointer<QLabel> old(before);

  auto* toggle = shell()->findChild<QToolButton*>(QStringLiteral("privacyToggle"));
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->toolTip(), QStringLiteral("打码模式：点击开启，界面金额显示为 ***（截图用）"));
  toggle->click();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(privacyModeOn.load());
  EXPECT_TRUE(old.isNull());
  auto* after = shell()->findChild<QLabel*>(QStringLiteral("amount"));
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->text(), QStringLiteral("***"));
  EXPECT_EQ(toggle->toolTip(), QStringLiteral("打码模式已开：金额显示为 ***，点击关闭"));
  EXPECT_EQ(selectedPaths(shell()), std::vector<QString>{QStringLiteral("/memos")});

  toggle->click();  // twice: back to the former value
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(privacyModeOn.load());
  EXPECT_EQ(shell()->findChild<QLabel*>(QStringLiteral("amount"))->text(), QStringLiteral("1,234.56"));
}

TEST_F(AppShellTest, APrivacyRebuildKeepsTheChosenTabOfTheReportsAndTheAdvisor) {
  auto flip = [&] {
    setPrivacyMode(*state, !privacyModeOn.load());
    state->flushChanges();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  auto tabsOf = [&] { return shell()->currentPage()->findChild<QTabBar*>(); };
  for (const auto& [path, label] : {std::pair{"/reports", "资产历史"}, std::pair{"/advisor", "AI 模型"}}) {
    app->router().go(QString::fromLatin1(path));
    QApplication::processEvents();
    QTabBar* tabs = tabsOf();
    ASSERT_NE(tabs, nullptr) << path;
    int index = -1;
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->tabText(i) == QString::fromUtf8(label)) index = i;
    ASSERT_GT(index, 0) << path;
    tabs->setCurrentIndex(index);
    QApplication::processEvents();
    QPointer<QWidget> before(shell()->currentPage());
    flip();
    EXPECT_TRUE(before.isNull()) << path;  // the page was built anew, every amount in the new mode
    ASSERT_NE(tabsOf(), nullptr);
    EXPECT_EQ(tabsOf()->currentIndex(), index) << path;
    EXPECT_EQ(tabsOf()->tabText(tabsOf()->currentIndex()), QString::fromUtf8(label)) << path;
    flip();
    EXPECT_EQ(tabsOf()->currentIndex(), index) << path;
  }
}

}  // namespace
}  // namespace vellumar

#include <QSignalSpy>

#include "core/utils/clock.h"
#include "features/ledger/providers/ledger_providers.h"
#include "shared/widgets/feedback.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

// The start-up sequence as the program runs it: after the first frame, one lasting toast or none.
TEST(AppShellStartupTest, CleanFirstStartShowsNoToast) {
  testing::TempDir dir;
  auto state = AppState::open((dir / "ledger.sqlite").string(), false);
  LedgerApp app(*state);
  QSignalSpy spy(app.window()->shell(), &AppShell::startupFinished);
  app.show();
  ASSERT_TRUE(spy.wait(5000));
  EXPECT_TRUE(spy.at(0).at(0).toStringList().isEmpty());
  EXPECT_FALSE(visibleToastText(app.window()).has_value());
  EXPECT_FALSE(visibleLastingToastText(app.window()).has_value());
}

// A start that could not book a rule says so where it can be read to the end: each rule on its own
// line, staying until it is closed (it used to be one five-line toast gone within seconds).
TEST(AppShellStartupTest, RulesThatCouldNotBeBookedStayUntilClosed) {
  testing::ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock fixed(DateTime::local(2026, 12, 14, 10));
  testing::TempDir dir;
  auto state = AppState::open((dir / "ledger.sqlite").string(), false);
  const int64_t ledgerId = state->get(currentLedgerProvider)->value()->id;
  const int64_t meals = *testing::stateDb(*state).queryInt("SELECT min(id) FROM categories WHERE type = 'expense'");
  for (const auto& [name, day, start] : {std::tuple{"月底房租", 31, "2026-11"}, std::tuple{"十三月", 1, "2026-13"}})
    testing::stateDb(*state).run("INSERT INTO recurring_rules (ledger_id, name, type, amount_minor, currency, category_id, "
                          "day_of_month, start_month) VALUES (?, ?, 'expense', 100, 'CNY', ?, ?, ?)",
                          ledgerId, std::string(name), meals, day, std::string(start));
  LedgerApp app(*state);
  QSignalSpy spy(app.window()->shell(), &AppShell::startupFinished);
  app.show();
  ASSERT_TRUE(spy.wait(5000));
  EXPECT_EQ(visibleLastingToastText(app.window()).value_or(""),
            QStringLiteral("周期规则「月底房租」未能补记：每月执行日须在 1 到 28 日之间\n"
                           "周期规则「十三月」未能补记：请选择开始月份"));
  EXPECT_FALSE(visibleToastText(app.window()).has_value());
  closeLastingToast(app.window());
  EXPECT_FALSE(visibleLastingToastText(app.window()).has_value());
}

TEST(AppShellStartupTest, RestoredStartAnnouncesItInOneToast) {
  testing::TempDir dir;
  auto state = AppState::open((dir / "ledger.sqlite").string(), true);
  LedgerApp app(*state);
  QSignalSpy spy(app.window()->shell(), &AppShell::startupFinished);
  app.show();
  ASSERT_TRUE(spy.wait(5000));
  const QStringList messages = spy.at(0).at(0).toStringList();
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_EQ(messages.first(), QStringLiteral("已从备份恢复数据，原数据库已改名保留在数据目录"));
  EXPECT_EQ(visibleLastingToastText(app.window()).value_or(""), messages.join(QLatin1Char('\n')));
}

}  // namespace
}  // namespace vellumar

#include <QCoreApplication>
#include <QLocale>

namespace vellumar {
namespace {

TEST(LedgerAppTest, ChineseLocaleAndQtsOwnChineseTexts) {
  EXPECT_EQ(QLocale().name(), QStringLiteral("zh_CN"));
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

TEST(LedgerAppTest, APageThatFailsToBuildShowsItsErrorInstead) {
  testing::TempDir dir;
  auto state = AppState::open((dir / "ledger.sqlite").string(), false);
  PageList pages = windowPages();
  std::erase_if(pages, [](const PageEntry& p) { return p.path == "/reports"; });
  pages.push_back({"/reports", [](AppState&) -> QWidget* { throw std::runtime_error("坏页面"); }});
  LedgerApp app(*state, pages);
  app.window()->shell()->setRunStartupTasks(false);
  app.show();
  ::testing::internal::CaptureStderr();
  app.router().go("/reports");
  const std::string err = ::testing::internal::GetCapturedStderr();
  auto* label = qobject_cast<QLabel*>(app.window()->shell()->currentPage());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("出错了：坏页面"));
  EXPECT_NE(err.find("坏页面"), std::string::npos);
}

// A staged restore that is no ledger is refused at start: the ledger stays and the toast says why.
TEST(AppShellStartupTest, ARefusedRestoreIsAnnouncedFirst) {
  testing::TempDir dir;
  const std::string dbPath = (dir / "ledger.sqlite").string();
  AppDatabase::open(dbPath).reset();
  { std::ofstream(pendingRestorePath(dbPath), std::ios::binary) << "not a ledger"; }
  ASSERT_FALSE(applyPendingRestore(dbPath));
  auto state = AppState::open(dbPath, false);
  LedgerApp app(*state);
  QSignalSpy spy(app.window()->shell(), &AppShell::startupFinished);
  app.show();
  ASSERT_TRUE(spy.wait(5000));
  const QStringList messages = spy.at(0).at(0).toStringList();
  resetPendingRestoreNoticeForTesting();
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_TRUE(messages.first().startsWith(QStringLiteral("待恢复的备份无效（")))
      << messages.first().toStdString();
  EXPECT_TRUE(messages.first().contains(QStringLiteral("ledger.restore-invalid-"))) << messages.first().toStdString();
  EXPECT_EQ(visibleLastingToastText(app.window()).value_or(""), messages.join(QLatin1Char('\n')));
}

}  // namespace
}  // namespace vellumar
