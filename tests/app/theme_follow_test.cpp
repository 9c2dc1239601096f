// The window follows the desktop's light or dark preference: a desktop that flips many times in a
// row leaves the window in the last theme it asked for, switched once, with one fading picture at
// most over it; a burst that ends where it began switches nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "app/ledger_app.h"
#include "app/shell/app_shell.h"
#include "shared/state/app_state.h"
#include "shared/theme/app_theme.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

// The application in the light theme, before the window is made.
QApplication* lightApplication() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app) LedgerApp::applyTheme(*app, false);
  return app;
}

// The real window in the light theme over a new ledger, its start-up tasks off.
class ThemeFollowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(app, nullptr);
    ledger.window()->shell()->setRunStartupTasks(false);
  }

  QApplication* app = lightApplication();
  testing::TempDir dir;
  std::unique_ptr<AppState> state = AppState::open((dir / "ledger.sqlite").string(), false);
  LedgerApp ledger{*state};
};

TEST_F(ThemeFollowTest, AStormOfDesktopSwitchesSettlesOnTheLastInOneSwitch) {
  ledger.show();
  ledger.router().go(QStringLiteral("/advisor"));
  QApplication::processEvents();
  QSignalSpy switched(&ledger, &LedgerApp::themeSwitched);
  // The pictures lying over the window (one that went waits for deletion hidden).
  auto veils = [&] {
    int n = 0;
    for (QLabel* v : ledger.window()->findChildren<QLabel*>(QStringLiteral("themeVeil"))) n += v->isHidden() ? 0 : 1;
    return n;
  };

  // 21 switches, some in one turn of the event loop, some turns apart: dark is the last.
  bool dark = false;
  for (int i = 0; i < 21; ++i) {
    dark = !dark;
    ledger.followDesktop(dark);
    if (i % 3 == 0) QApplication::processEvents();
    EXPECT_LE(veils(), 1);
  }
  ASSERT_TRUE(dark);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentTheme().scheme.dark; }, 5000));
  QTest::qWait(kThemeFollowLongestMs + 100);
  EXPECT_TRUE(currentTheme().scheme.dark);
  EXPECT_EQ(switched.count(), 1) << "one switch for the whole burst";
  EXPECT_LE(veils(), 1);
  EXPECT_EQ(ledger.window()->palette().color(QPalette::Window), AppTheme::dark().palette.color(QPalette::Window));

  // A burst that ends on the theme shown switches nothing.
  switched.clear();
  for (int i = 0; i < 20; ++i) ledger.followDesktop(i % 2 == 1);
  QTest::qWait(kThemeFollowLongestMs + 100);
  EXPECT_EQ(switched.count(), 0);
  EXPECT_TRUE(currentTheme().scheme.dark);

  // Switches straight after one another (as a slow machine hears them): never more than one veil.
  for (bool d : {false, true, false}) {
    ledger.switchTheme(d);
    EXPECT_LE(veils(), 1);
  }
  EXPECT_FALSE(currentTheme().scheme.dark);
}

// Everything shown stays through a switch, restyled in place: the rail's box is drawn in the new
// theme's colours, switch after switch, and the page shown is the same page, on the tab it showed.
TEST_F(ThemeFollowTest, WhatStaysTakesTheNewColoursAndThePageComesAnew) {
  ledger.window()->resize(1000, 700);
  ledger.show();
  ledger.router().go(QStringLiteral("/settings"));
  QApplication::processEvents();
  auto* rail = ledger.window()->findChild<QWidget*>(QStringLiteral("rail"));
  ASSERT_NE(rail, nullptr);
  for (bool d : {true, false, true}) {
    QPointer<QWidget> before = ledger.window()->shell()->currentPage();
    ledger.switchTheme(d);
    QApplication::processEvents();
    EXPECT_EQ(currentTheme().scheme.dark, d);
    const QImage shot = rail->grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, shot.height() - 2).rgb(), AppTheme::schemeFromSeed(QColor(kSeedColor), d).surfaceContainerLow.rgb())
        << "the rail in the " << (d ? "dark" : "light") << " theme";
    QWidget* page = ledger.window()->shell()->currentPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(before.data(), page) << "the page stays, restyled in place";
    EXPECT_TRUE(page->isVisible());
  }
  LedgerApp::applyTheme(*app, false);
}

}  // namespace
}  // namespace vellumar
