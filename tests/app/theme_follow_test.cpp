// The window follows the desktop's light or dark preference: a desktop that flips many times in a
// row leaves the window in the last theme it asked for, switched once, with one fading picture at
// most over it; a burst that ends where it began switches nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "app/ledger_app.h"
#include "app/shell/app_shell.h"
#include "shared/state/app_state.h"
#include "shared/theme/app_theme.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

TEST(ThemeFollowTest, AStormOfDesktopSwitchesSettlesOnTheLastInOneSwitch) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  LedgerApp::applyTheme(*app, false);
  testing::TempDir dir;
  auto state = AppState::open((dir / "ledger.sqlite").string(), false);
  LedgerApp ledger(*state);
  ledger.window()->shell()->setRunStartupTasks(false);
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
  QTRY_VERIFY_WITH_TIMEOUT(currentTheme().scheme.dark, 5000);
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

}  // namespace
}  // namespace vellumar
