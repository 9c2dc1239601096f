// The advisor page: its tabs in order, the selected tab kept in the state across visits, and the
// two calls that send the user to a session or to its action items.
#include "features/ai_advisor/ui/advisor_page.h"

#include <QLabel>
#include <QTabBar>

#include "app/pages.h"
#include "features/ai_advisor/ui/advisor_ui_fixture.h"
#include "features/ai_advisor/ui/action_list_tab.h"
#include "features/ai_advisor/ui/advice_archive_tab.h"
#include "features/ai_advisor/ui/providers_tab.h"
#include "features/snapshot/ui/snapshot_tab.h"
#include "shared/widgets/tab_content.h"

namespace vellumar {
namespace {

using testing::AdvisorUiTest;

// Adds `open()` to the shared advisor fixture so each test builds the page the way the app does.
class AdvisorPageTest : public AdvisorUiTest {
 protected:
  // Each call builds a fresh page from the same `state`, so a second call after deleting the first
  // shows what the page restores from state. Parenting it to `window` lets TearDown delete any
  // page still open, and sizing and showing it gives the tabs a real layout.
  AdvisorPage* open() {
    // The `static_cast` is unchecked: it relies on the page table returning an `AdvisorPage` for
    // the "/advisor" route.
    auto* page = static_cast<AdvisorPage*>(pageFor(windowPages(), QStringLiteral("/advisor"), QStringLiteral("AI 顾问"), *state));
    page->setParent(window.get());
    page->resize(window->size());
    window->show();
    return page;
  }
};

// Checks the visible labels in order, and that the index constants point at the expected widget
// types. The fourth label has its text checked but no type check.
TEST_F(AdvisorPageTest, HoldsTheFiveTabsInOrderWithTheModelsTab) {
  AdvisorPage* page = open();
  QStringList labels;
  for (int i = 0; i < page->tabBar()->count(); ++i) labels << page->tabBar()->tabText(i);
  EXPECT_EQ(labels, (QStringList{"生成快照", "建议存档", "行动清单", "理财偏好", "AI 模型"}));
  EXPECT_NE(qobject_cast<SnapshotTab*>(page->tab(kSnapshotTabIndex)), nullptr);
  EXPECT_NE(qobject_cast<AdviceArchiveTab*>(page->tab(kArchiveTabIndex)), nullptr);
  EXPECT_NE(qobject_cast<ActionListTab*>(page->tab(kActionListTabIndex)), nullptr);
  EXPECT_NE(qobject_cast<ProvidersTab*>(page->tab(kProvidersTabIndex)), nullptr);
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("pageTitle"))->text(), QStringLiteral("AI 顾问"));
}

TEST_F(AdvisorPageTest, ATabWithoutItsScreenShowsThePagesEmptyState) {
  // Built directly with two entries whose screens are null. Each one still gets a placeholder
  // widget, so `tab(i)` never returns null for a listed tab.
  AdvisorPage page(*state, {{QStringLiteral("甲"), nullptr}, {QStringLiteral("乙"), nullptr}});
  EXPECT_EQ(page.tab(0)->objectName(), QStringLiteral("advisorTabPlaceholder"));
  EXPECT_EQ(page.tab(1)->objectName(), QStringLiteral("advisorTabPlaceholder"));
}

TEST_F(AdvisorPageTest, OpensOnTheSnapshotTabAndKeepsTheTabChosenAcrossVisits) {
  AdvisorPage* page = open();
  EXPECT_EQ(page->tabBar()->currentIndex(), kSnapshotTabIndex);
  EXPECT_EQ(page->content()->currentIndex(), kSnapshotTabIndex);
  // Picking a tab writes the index into `advisorTabProvider` straight away; the next line reads it
  // back without calling `drain()`.
  page->tabBar()->setCurrentIndex(kProvidersTabIndex);  // the user picks "AI 模型"
  EXPECT_EQ(*state->get(advisorTabProvider)->value(), kProvidersTabIndex);
  // Deleting a QObject removes it from its parent's children, so TearDown will not delete this
  // page a second time.
  delete page;  // leaving for another page

  // The new page opens on the index stored in `advisorTabProvider` rather than on the snapshot
  // tab.
  AdvisorPage* again = open();
  EXPECT_EQ(again->tabBar()->currentIndex(), kProvidersTabIndex);
  EXPECT_EQ(again->tabBar()->tabText(again->tabBar()->currentIndex()), QStringLiteral("AI 模型"));
  EXPECT_EQ(again->content()->currentWidget(), again->tab(kProvidersTabIndex));
}

TEST_F(AdvisorPageTest, OpenAdviceSessionSetsTheSessionBeforeSwitchingToTheArchive) {
  AdvisorPage* page = open();
  std::optional<int64_t> sessionSeenOnSwitch;
  // The listener runs when the tab index is published. It records the selected session at that
  // moment, which proves the session was set before the switch; it records nullopt if no session
  // was set yet.
  QObject::connect(state->get(advisorTabProvider), &ProviderBase::changed, window.get(),
                   [&] { sessionSeenOnSwitch = state->get(selectedSessionProvider)->valueOr(std::nullopt); });
  openAdviceSession(*state, 42);
  EXPECT_EQ(sessionSeenOnSwitch, 42);
  EXPECT_EQ(page->tabBar()->currentIndex(), kArchiveTabIndex);
  EXPECT_EQ(page->content()->currentIndex(), kArchiveTabIndex);

  // Already on the archive: only the shown session changes.
  sessionSeenOnSwitch.reset();
  // The page is already on the archive. The listener was reset just above, so it staying empty
  // proves that no tab change was emitted.
  openAdviceSession(*state, 43);
  EXPECT_EQ(*state->get(selectedSessionProvider)->value(), 43);
  EXPECT_FALSE(sessionSeenOnSwitch.has_value()) << "the tab did not change";
  EXPECT_EQ(page->tabBar()->currentIndex(), kArchiveTabIndex);
}

TEST_F(AdvisorPageTest, OpenSessionActionsLimitsTheListBeforeSwitchingToIt) {
  AdvisorPage* page = open();
  std::optional<int64_t> limitSeenOnSwitch;
  QObject::connect(state->get(advisorTabProvider), &ProviderBase::changed, window.get(),
                   [&] { limitSeenOnSwitch = state->get(actionSessionFilterProvider)->valueOr(std::nullopt); });
  openSessionActions(*state, 7);
  EXPECT_EQ(limitSeenOnSwitch, 7);
  EXPECT_EQ(page->tabBar()->currentIndex(), kActionListTabIndex);
  // The limit stays while the user moves between tabs.
  page->tabBar()->setCurrentIndex(kProvidersTabIndex);
  // Moving to another tab leaves the session filter on the action list in place.
  EXPECT_EQ(*state->get(actionSessionFilterProvider)->value(), 7);
}

}  // namespace
}  // namespace vellumar
