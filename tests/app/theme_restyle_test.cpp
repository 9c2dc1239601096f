// A switch of the theme restyles what is shown in place: every page and tab keeps its widgets, and
// once the switch is done the window is, pixel for pixel, the window built in that theme from the
// start (icons, charts, custom-painted rows and the parts the palette draws included), both ways.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QPointer>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger_app.h"
#include "app/shell/app_shell.h"
#include "core/utils/clock.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/ai_advisor/ui/advisor_page.h"
#include "features/memo/data/memo_repository.h"
#include "features/report/ui/reports_page.h"
#include "features/settings/ui/settings_page.h"
#include "features/trade/data/trade_repository.h"
#include "features/transaction/ui/tx_editor_dialog.h"
#include "shared/theme/app_theme.h"
#include "support/ledger_fixture.h"
#include "support/window_state.h"
#include "support/state_database.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

namespace vellumar {
namespace {

struct Shown {
  const char* path;
  int tab;  // the page's tab (-1: the one it opens on)
};

std::string nameOf(const ::testing::TestParamInfo<std::tuple<Shown, bool>>& info) {
  const auto& [shown, dark] = info.param;
  std::string name = std::string(shown.path + 1) + (shown.tab >= 0 ? "Tab" + std::to_string(shown.tab) : "");
  return name + (dark ? "_ToDark" : "_ToLight");
}

QTabBar* tabBarOf(QWidget* page) {
  if (auto* r = qobject_cast<ReportsPage*>(page)) return r->tabBar();
  if (auto* a = qobject_cast<AdvisorPage*>(page)) return a->tabBar();
  if (auto* s = qobject_cast<SettingsPage*>(page)) return s->tabBar();
  return nullptr;
}

// A ledger with something on every page: accounts of every kind (one in dollars), a month of
// lunches, budgets, a trade, a diary entry and an advice session with a checklist.
class ThemeRestyleTest : public ::testing::TestWithParam<std::tuple<Shown, bool>> {
 protected:
  static void SetUpTestSuite() {
    dir = new testing::TempDir;
    state = AppState::open((*dir / "ledger.sqlite").string(), false).release();
    AppDatabase& db = testing::stateDb(*state);
    const int64_t ledger = state->get(currentLedgerProvider)->value()->id;
    const int64_t card = AccountRepository(db).add(ledger, testing::accountDraft("招行卡", AccountKind::cash, 2345678));
    AccountRepository(db).add(ledger, testing::accountDraft("沪深300", AccountKind::equity, 5230000));
    AccountRepository(db).add(ledger, testing::accountDraft("美元账户", AccountKind::cash, 120000, "USD"));
    AccountRepository(db).add(ledger, testing::accountDraft("信用卡", AccountKind::liability, 456700));
    FxRepository(db).upsert("USD", "7.1", true);
    testing::addLunches(db, ledger, card, 40, 12);
    BudgetRepository(db).upsert(ledger, std::nullopt, 800000);
    TradeRepository(db).save(testing::fundBuy(ledger, clock::now()));
    MemoRepository(db).add(ledger, {.occurredAt = clock::now(), .body = "不追高", .title = "耐心"});
    AdviceRepository(db).createStandalone(ledger, "m", "## 建议\n\n- [ ] 建立应急金\n- [ ] 每月定投", std::string("理财建议"));
    state->flushChanges();
  }
  static void TearDownTestSuite() {
    delete state;
    state = nullptr;
    delete dir;
    dir = nullptr;
  }
  void TearDown() override { LedgerApp::applyTheme(*qApp, false); }

  // Waits until the window's reads are in and what they started is shown.
  static void settle() {
    for (int i = 0; i < 3; ++i) {
      (void)QTest::qWaitFor([] { return state->background().running() == 0 && state->background().readsRunning() == 0 &&
                                  state->providers().unsettledCount() == 0; },
                      5000);
      QTest::qWait(60);
    }
  }

  // A window in the theme now on, showing `shown`.
  static std::unique_ptr<LedgerApp> windowShowing(const Shown& shown) {
    auto app = std::make_unique<LedgerApp>(*state);
    app->window()->shell()->setRunStartupTasks(false);
    app->show();
    // Wide enough that no page wraps at the width where its scroll bar comes and goes.
    app->window()->resize(1280, 800);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(app->window()));
    app->router().go(QString::fromLatin1(shown.path));
    settle();
    if (shown.tab >= 0) {
      QTabBar* bar = tabBarOf(app->window()->shell()->currentPage());
      EXPECT_NE(bar, nullptr);
      if (bar) bar->setCurrentIndex(shown.tab);
      settle();
    }
    return app;
  }

  static QImage shot(LedgerApp& app) { return app.window()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // The two pictures are the same, pixel for pixel; where not, both are kept for a look.
  static void expectSamePictures(const QImage& switched, const QImage& built, const QString& name) {
    ASSERT_EQ(switched.size(), built.size());
    // Where they differ, for the message: the first pixel and how many.
    int differing = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < built.height(); ++y) {
      const auto* a = reinterpret_cast<const QRgb*>(switched.constScanLine(y));
      const auto* b = reinterpret_cast<const QRgb*>(built.constScanLine(y));
      for (int x = 0; x < built.width(); ++x)
        if (a[x] != b[x]) {
          if (differing++ == 0) first = QPoint(x, y);
        }
    }
    if (differing > 0) {
      const QString base = QString::fromStdString(::testing::TempDir()) + QStringLiteral("theme-restyle-") + name;
      switched.save(base + QStringLiteral("-switched.png"));
      built.save(base + QStringLiteral("-built.png"));
    }
    EXPECT_EQ(differing, 0) << differing << " pixels differ, the first at (" << first.x() << ", " << first.y()
                            << "): switched " << std::hex << switched.pixel(first.x() < 0 ? QPoint() : first) << ", built "
                            << built.pixel(first.x() < 0 ? QPoint() : first) << " (pictures in the test's temporary folder)";
  }

  static inline testing::TempDir* dir = nullptr;
  static inline AppState* state = nullptr;
};

TEST_P(ThemeRestyleTest, TheSwitchedWindowIsTheWindowBuiltInThatTheme) {
  const auto& [shown, dark] = GetParam();
  LedgerApp::applyTheme(*qApp, !dark);
  QImage switched;
  {
    auto app = windowShowing(shown);
    QPointer<QWidget> page = app->window()->shell()->currentPage();
    std::vector<QPointer<QWidget>> widgets;
    for (QWidget* w : page->findChildren<QWidget*>()) widgets.emplace_back(w);
    app->switchTheme(dark);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->window()->findChild<QLabel*>(QStringLiteral("themeVeil")); }, 3000));
    settle();
    EXPECT_EQ(currentTheme().scheme.dark, dark);
    ASSERT_TRUE(page) << "the page stays";
    EXPECT_EQ(app->window()->shell()->currentPage(), page.data());
    EXPECT_TRUE(std::all_of(widgets.begin(), widgets.end(), [](const QPointer<QWidget>& w) { return !w.isNull(); }))
        << "every widget of the page stays";
    switched = shot(*app);
  }
  QImage built;
  {
    LedgerApp::applyTheme(*qApp, dark);
    auto app = windowShowing(shown);
    built = shot(*app);
  }
  expectSamePictures(switched, built, QString::fromLatin1(shown.path + 1) + QString::number(shown.tab) + (dark ? "-dark" : "-light"));
}

// The switch restyles what is hidden when it is shown: a tab chosen at once after it (before the
// window has had a moment to restyle it) is the tab of a window built in that theme.
class ThemeRestyleTabTest : public ThemeRestyleTest {};

TEST_P(ThemeRestyleTabTest, ATabChosenRightAfterTheSwitchIsTheTabBuiltInThatTheme) {
  const auto& [shown, dark] = GetParam();
  LedgerApp::applyTheme(*qApp, !dark);
  QImage switched;
  {
    const Shown first{shown.path, shown.tab == 0 ? 1 : 0};
    auto app = windowShowing(first);
    app->switchTheme(dark);
    tabBarOf(app->window()->shell()->currentPage())->setCurrentIndex(shown.tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->window()->findChild<QLabel*>(QStringLiteral("themeVeil")); }, 3000));
    settle();
    switched = shot(*app);
  }
  QImage built;
  {
    LedgerApp::applyTheme(*qApp, dark);
    auto app = windowShowing(shown);
    built = shot(*app);
  }
  expectSamePictures(switched, built,
                     QString::fromLatin1(shown.path + 1) + QString::number(shown.tab) + (dark ? "-dark-after" : "-light-after"));
}

// An editor open over the page when the theme switches keeps what was typed in it and is then the
// editor opened in that theme.
class ThemeRestyleDialogTest : public ThemeRestyleTest {};

TEST_F(ThemeRestyleDialogTest, AnOpenEditorIsTheEditorOpenedInThatTheme) {
  // A caret that does not blink: each picture shows it alike.
  const int flash = QApplication::cursorFlashTime();
  QApplication::setCursorFlashTime(0);
  // The editor's picture once the note is typed.
  auto editorPicture = [](LedgerApp& app, bool switchTo, bool dark) {
    QImage picture;
    testing::onModal([&](QWidget* w) {
      auto* dialog = qobject_cast<TxEditorDialog*>(w);
      ASSERT_NE(dialog, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
      dialog->noteEdit()->setFocus();
      testing::typeKeys(dialog->noteEdit(), QStringLiteral("晚饭"));
      settle();
      if (switchTo) {
        app.switchTheme(dark);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->findChild<QLabel*>(QStringLiteral("themeVeil")); }, 3000));
        settle();
      }
      EXPECT_EQ(dialog->noteEdit()->text(), QStringLiteral("晚饭"));
      picture = dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
      dialog->reject();
    });
    QTest::keyClick(app.window()->shell()->currentPage(), Qt::Key_N, Qt::ControlModifier);
    return picture;
  };
  for (const bool dark : {true, false}) {
    LedgerApp::applyTheme(*qApp, !dark);
    QImage switched;
    {
      auto app = windowShowing({"/transactions", -1});
      switched = editorPicture(*app, true, dark);
    }
    LedgerApp::applyTheme(*qApp, dark);
    QImage built;
    {
      auto app = windowShowing({"/transactions", -1});
      built = editorPicture(*app, false, dark);
    }
    ASSERT_FALSE(switched.isNull());
    expectSamePictures(switched, built, dark ? QStringLiteral("editor-dark") : QStringLiteral("editor-light"));
  }
  QApplication::setCursorFlashTime(flash);
}

// A window too short for the rail's entries scrolls the rail: its scroll bar, restyled, is the one
// of a window built in that theme (styled by the rail's own rules in both).
class ThemeRestyleShortWindowTest : public ThemeRestyleTest {};

TEST_F(ThemeRestyleShortWindowTest, TheScrollingRailIsTheRailBuiltInThatTheme) {
  auto rail = [](LedgerApp& app) {
    app.window()->resize(1280, 400);
    settle();
    auto* scroll = app.window()->findChild<QScrollArea*>(QStringLiteral("railScroll"));
    EXPECT_TRUE(scroll && scroll->verticalScrollBar()->isVisible()) << "the rail scrolls";
    return app.window()->findChild<QWidget*>(QStringLiteral("rail"))->grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  for (const bool dark : {true, false}) {
    LedgerApp::applyTheme(*qApp, !dark);
    QImage switched;
    {
      auto app = windowShowing({"/transactions", -1});
      app->switchTheme(dark);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !app->window()->findChild<QLabel*>(QStringLiteral("themeVeil")); }, 3000));
      switched = rail(*app);
    }
    LedgerApp::applyTheme(*qApp, dark);
    QImage built;
    {
      auto app = windowShowing({"/transactions", -1});
      built = rail(*app);
    }
    expectSamePictures(switched, built, dark ? QStringLiteral("rail-dark") : QStringLiteral("rail-light"));
  }
}

const Shown kPages[] = {{"/accounts", -1}, {"/overview", -1}, {"/transactions", -1}, {"/trades", -1}, {"/memos", -1}};
const Shown kTabs[] = {
    {"/reports", 0},  {"/reports", 1},  {"/reports", 2},  {"/reports", 3},  {"/reports", 4},  {"/reports", 5},
    {"/reports", 6},  {"/advisor", 0},  {"/advisor", 1},  {"/advisor", 2},  {"/advisor", 3},  {"/advisor", 4},
    {"/settings", 0}, {"/settings", 1}, {"/settings", 2}, {"/settings", 3}, {"/settings", 4}, {"/settings", 5},
    {"/settings", 6}, {"/settings", 7}, {"/settings", 8}, {"/settings", 9},
};

INSTANTIATE_TEST_SUITE_P(EveryPage, ThemeRestyleTest,
                         ::testing::Combine(::testing::ValuesIn(kPages), ::testing::Bool()), nameOf);
INSTANTIATE_TEST_SUITE_P(EveryTab, ThemeRestyleTest, ::testing::Combine(::testing::ValuesIn(kTabs), ::testing::Bool()),
                         nameOf);
INSTANTIATE_TEST_SUITE_P(EveryTab, ThemeRestyleTabTest,
                         ::testing::Combine(::testing::ValuesIn(kTabs), ::testing::Bool()), nameOf);

}  // namespace
}  // namespace vellumar
