// The settings page: its tabs in order, kept alive across switches, and back on the first tab
// after a change of privacy mode.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTabBar>
#include <QTest>

#include "app/ledger_app.h"
#include "app/pages.h"
#include "app/router.h"
#include "app/shell/app_shell.h"
#include "features/settings/data/fx_service_fake.h"
#include "features/settings/ui/categories_tab.h"
#include "features/settings/ui/fx_tab.h"
#include "features/settings/ui/ledgers_tab.h"
#include "features/settings/ui/settings_page.h"
#include "shared/widgets/tab_content.h"
#include "settings_ui_fixture.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

// FxServiceFake supplies stall_, startFxService, requests_ and http_, which only the refresh test
// uses.
class SettingsPageTest : public testing::SettingsUiTest, protected testing::FxServiceFake {
 protected:
  // Each call makes a new page as a child of the same fixture window, with the app's list of
  // settings tabs, and shows that window.
  SettingsPage* openPage() {
    auto* page = new SettingsPage(*state, settingsTabs(), window.get());
    page->resize(1000, 700);
    window->show();
    return page;
  }
  // Tab captions in bar order.
  static QStringList labels(SettingsPage* page) {
    QStringList out;
    for (int i = 0; i < page->tabBar()->count(); ++i) out << page->tabBar()->tabText(i);
    return out;
  }
  // Gives -1 when the caption is not in the bar.
  static int indexOf(SettingsPage* page, const QString& label) { return labels(page).indexOf(label); }
};

TEST_F(SettingsPageTest, TabsInOrderAndTheFirstIsOpen) {
  auto* page = openPage();
  QStringList all = labels(page);
  // The budgets tab joins in fourth place when its feature is there.
  if (all.contains(QStringLiteral("预算"))) {
    EXPECT_EQ(all.indexOf(QStringLiteral("预算")), 3);
    all.removeAll(QStringLiteral("预算"));
  }
  // Nine captions in a fixed order, with ledgers first and about last.
  EXPECT_EQ(all.join(','), QStringLiteral("账本,分类,账户归类,周期记账,汇率,数据,AI Agent,提醒,关于"));
  EXPECT_EQ(page->tabBar()->currentIndex(), 0);
  EXPECT_EQ(page->content()->currentWidget(), page->tab(QStringLiteral("账本")));
  EXPECT_TRUE(qobject_cast<LedgersTab*>(page->content()->currentWidget()));
  // With this many tabs the bar keeps each tab at its own width and scrolls rather than stretching
  // them.
  EXPECT_FALSE(page->tabBar()->expanding());
  EXPECT_TRUE(page->tabBar()->usesScrollButtons());
  // Every tab has its place in the page.
  EXPECT_EQ(page->content()->count(), page->tabBar()->count());
}

// Opening the page builds its first tab only; another is built when first picked (or asked for),
// once, and shown; the others follow hidden in later turns, and the first tab stays shown.
TEST_F(SettingsPageTest, OnlyTheTabShownIsBuiltWithThePage) {
  auto* page = openPage();
  // Right after opening, the ledgers tab is the only one that exists.
  EXPECT_TRUE(page->findChild<LedgersTab*>());
  EXPECT_EQ(page->findChild<CategoriesTab*>(), nullptr);
  EXPECT_EQ(page->findChild<FxTab*>(), nullptr);
  // Picking a tab builds it and makes it current in the same step.
  page->tabBar()->setCurrentIndex(indexOf(page, QStringLiteral("分类")));
  auto* categories = page->findChild<CategoriesTab*>();
  ASSERT_TRUE(categories);
  EXPECT_EQ(page->content()->currentWidget(), categories);
  EXPECT_TRUE(categories->isVisible());
  // Asking for a tab by caption builds it too, but hidden and without changing the current tab.
  auto* fx = qobject_cast<FxTab*>(page->tab(QStringLiteral("汇率")));
  ASSERT_TRUE(fx);
  EXPECT_FALSE(fx->isVisible());
  EXPECT_EQ(page->content()->currentWidget(), categories);
  page->tabBar()->setCurrentIndex(0);
  // Going away and back reuses the built tab, so there is still exactly one.
  page->tabBar()->setCurrentIndex(indexOf(page, QStringLiteral("分类")));
  EXPECT_EQ(page->findChildren<CategoriesTab*>().size(), 1);
  EXPECT_EQ(page->content()->count(), page->tabBar()->count());

  // A second page on the same window is left alone, to watch the hidden tabs get built in later
  // turns of the event loop.
  auto* fresh = openPage();
  fresh->show();
  EXPECT_EQ(fresh->findChild<CategoriesTab*>(), nullptr);
  const int last = fresh->tabBar()->count() - 1;
  // Allows up to 100 turns of the event loop for the last tab to be made, stopping as soon as it
  // is.
  for (int i = 0; i < 100 && !fresh->content()->isMade(last); ++i) QCoreApplication::processEvents();
  for (int i = 0; i <= last; ++i) EXPECT_TRUE(fresh->content()->isMade(i)) << i;
  EXPECT_TRUE(fresh->findChild<CategoriesTab*>());
  // Building in the background leaves the first tab current and shown.
  EXPECT_EQ(fresh->tabBar()->currentIndex(), 0);
  EXPECT_TRUE(qobject_cast<LedgersTab*>(fresh->content()->currentWidget()));
}

TEST_F(SettingsPageTest, TabsKeepTheirScrollPositionAcrossSwitches) {
  // Forty ledgers make the list taller than the 400-pixel page, so the scroll bar has room to
  // move.
  for (int i = 0; i < 40; ++i) LedgerRepository(testing::stateDb(*state)).create("账本 " + std::to_string(i), "CNY");
  settle();
  auto* page = openPage();
  window->resize(900, 400);
  page->resize(900, 400);
  settle();
  auto* ledgers = qobject_cast<LedgersTab*>(page->tab(QStringLiteral("账本")));
  QScrollBar* bar = ledgers->scroll()->verticalScrollBar();
  // The maximum must be above 100 for the value 150 to be kept as set.
  ASSERT_GT(bar->maximum(), 100);
  bar->setValue(150);
  // Picking the about tab hides the ledgers tab while the page is away from it.
  page->tabBar()->setCurrentIndex(indexOf(page, QStringLiteral("关于")));
  settle();
  EXPECT_NE(page->content()->currentWidget(), ledgers);
  page->tabBar()->setCurrentIndex(0);
  settle();
  EXPECT_EQ(page->content()->currentWidget(), ledgers);
  EXPECT_EQ(bar->value(), 150);
  // A change of the list rebuilds it in place: the position stays.
  LedgerRepository(testing::stateDb(*state)).rename(ledger, "改过的名字", "CNY");
  settle();
  EXPECT_EQ(ledgers->scroll()->verticalScrollBar()->value(), 150);
}

TEST_F(SettingsPageTest, TheRefreshStaysBusyWhileTheUserSwitchesTabs) {
  // Once requests arrive, the fake service holds them, so the refresh stays pending.
  stall_ = true;
  startFxService();
  AccountDraft d;
  d.name = "美元卡";
  d.currency = "USD";
  AccountRepository(testing::stateDb(*state)).add(ledger, d);
  settle();
  auto* page = openPage();
  auto* fx = qobject_cast<FxTab*>(page->tab(QStringLiteral("汇率")));
  ASSERT_TRUE(fx);
  page->tabBar()->setCurrentIndex(indexOf(page, QStringLiteral("汇率")));
  fx->refreshButton()->click();
  // Allows about a second for the request to reach the fake.
  for (int i = 0; i < 100 && requests_.load() == 0; ++i) QTest::qWait(10);
  // The refresh is held by the service: only the reads settle meanwhile.
  page->tabBar()->setCurrentIndex(0);
  // settle() would wait for the held refresh; settleReads() lets the tab switches go through
  // without it.
  settleReads();
  page->tabBar()->setCurrentIndex(indexOf(page, QStringLiteral("汇率")));
  settleReads();
  // Switching away and back keeps the same FxTab, and with it the busy state.
  EXPECT_EQ(page->tab(QStringLiteral("汇率")), fx);
  EXPECT_EQ(fx->refreshButton()->text(), QStringLiteral("更新中"));
  EXPECT_FALSE(fx->refreshButton()->isEnabled());
  // Cancelling the background jobs and opening the gate lets the held request end; up to about
  // five seconds are then allowed for busy to clear.
  state->background().cancelAll();
  http_.shutdownGate().open();
  for (int i = 0; i < 500 && fx->busy(); ++i) QTest::qWait(10);
  EXPECT_FALSE(fx->busy());
}

TEST_F(SettingsPageTest, APrivacyChangeBringsThePageBackToTheFirstTab) {
  Router router;
  AppShell shell(*state, router, windowPages());
  // With startup tasks off, only the settings page's own work runs.
  shell.setRunStartupTasks(false);
  shell.resize(1200, 800);
  shell.show();
  router.go(QStringLiteral("/settings"));
  settle();
  auto* page = qobject_cast<SettingsPage*>(shell.currentPage());
  ASSERT_TRUE(page);
  // Picking a tab other than the first makes the return to it visible.
  page->tabBar()->setCurrentIndex(indexOf(page, QStringLiteral("数据")));
  EXPECT_NE(page->tabBar()->currentIndex(), 0);
  setPrivacyMode(*state, true);
  settle();
  auto* again = qobject_cast<SettingsPage*>(shell.currentPage());
  ASSERT_TRUE(again);
  // The privacy change replaces the page with a new instance, which opens on the ledgers tab.
  EXPECT_NE(again, page);
  EXPECT_EQ(again->tabBar()->currentIndex(), 0);
  EXPECT_EQ(again->tabBar()->tabText(0), QStringLiteral("账本"));
}

}  // namespace
}  // namespace vellumar
