// The window on a small screen: a scale of 2 on 1366 × 768 leaves 683 × 384 logical pixels, and the
// window 675 × 350 inside them. Every page and tab fits that width (only tables scroll their columns
// sideways, inside themselves), the snapshot's options scroll with the page rather than inside
// their card, and where two scroll bars meet nothing is drawn.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOption>
#include <QTabBar>
#include <QToolButton>
#include <QTest>

#include <memory>
#include <tuple>

#include "app/ledger_app.h"
#include "app/router.h"
#include "app/shell/app_shell.h"
#include "core/utils/clock.h"
#include "shared/theme/app_theme.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"
#include "support/window_state.h"

namespace vellumar {
namespace {

void settle(AppState& state) {
  for (int i = 0; i < 3; ++i) {
    state.flushChanges();
    QApplication::processEvents();
    QTest::qWait(10);
  }
}

// Where a widget stands in the window, for messages.
std::string pathOf(const QWidget* w) {
  std::string out;
  for (; w; w = w->parentWidget())
    out = std::string(w->metaObject()->className()) + (w->objectName().isEmpty() ? "" : "#" + w->objectName().toStdString()) +
          (out.empty() ? "" : " > " + out);
  return out;
}

class SmallScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = (dir / "ledger.sqlite").string();
    {
      // Figures as wide as a well-kept ledger shows them.
      auto db = AppDatabase::open(path);
      const int64_t ledger = testing::firstLedgerId(*db);
      const int64_t card = AccountRepository(*db).add(ledger, testing::accountDraft("招商银行储蓄卡", AccountKind::cash, 123456789));
      AccountRepository(*db).add(ledger, testing::accountDraft("房贷", AccountKind::liability, 98765432));
      const DateTime now = clock::now();
      const std::pair<const char*, int64_t> month[] = {{"工资", 1850000}, {"三餐", 12800}, {"房租", 450000}};
      for (const auto& [category, minor] : month) {
        TxDraft d;
        d.type = std::string(category) == "工资" ? TxType::income : TxType::expense;
        d.amountMinor = minor;
        d.occurredAt = DateTime::local(now.year(), now.month(), 1, 9, 0);
        d.categoryId = testing::categoryIdByName(*db, ledger, category);
        d.accountId = card;
        TransactionRepository(*db).add(ledger, d);
      }
    }
    state = AppState::open(path, false);
    app = std::make_unique<LedgerApp>(*state);
    app->window()->shell()->setRunStartupTasks(false);
    app->show();
    app->window()->resize(675, 350);
    settle(*state);
  }
  void TearDown() override {
    app.reset();
    state.reset();
  }

  // Every scrolling body shown that scrolls sideways: none may (tables and lists may, inside
  // themselves).
  void expectNoSidewaysBar(const std::string& where) {
    for (QAbstractScrollArea* area : app->window()->findChildren<QAbstractScrollArea*>()) {
      if (!area->isVisible() || qobject_cast<QAbstractItemView*>(area)) continue;
      EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << where << ": " << pathOf(area);
    }
  }

  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  std::unique_ptr<LedgerApp> app;
};

TEST_F(SmallScreenTest, EveryPageAndTabFitsTheWidth) {
  for (const AppDestination& d : defaultDestinations()) {
    app->router().go(d.path);
    settle(*state);
    expectNoSidewaysBar(d.path.toStdString());
    const auto bars = app->window()->shell()->currentPage()->findChildren<QTabBar*>();
    if (bars.isEmpty()) continue;
    QTabBar* tabs = bars.first();
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      settle(*state);
      expectNoSidewaysBar(d.path.toStdString() + " " + tabs->tabText(i).toStdString());
    }
  }
}

// The tab bars of 报表, AI 顾问 and 设置 show every label whole at this width (closer together
// when they must); on a window narrower still they scroll between two arrows a finger wide, one at
// each end, with no torn edge drawn over a label.
TEST_F(SmallScreenTest, TheTabBarsShowEveryLabelWholeOrScrollBetweenWideArrows) {
  // The advisor's five labels fit however narrow the window goes.
  const std::tuple<const char*, const char*, bool> pages[] = {
      {"/reports", "reportTabs", true}, {"/advisor", "advisorTabs", false}, {"/settings", "settingsTabBar", true}};
  for (const auto& [path, name, scrolls] : pages) {
    SCOPED_TRACE(path);
    app->window()->resize(675, 350);
    app->router().go(QString::fromLatin1(path));
    settle(*state);
    auto* bar = app->window()->shell()->currentPage()->findChild<QTabBar*>(QString::fromLatin1(name));
    ASSERT_NE(bar, nullptr);
    auto arrows = [bar] {
      std::vector<QToolButton*> out;
      for (auto* b : bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        if (b->isVisible()) out.push_back(b);
      return out;
    };
    for (int i = 0; i < bar->count(); ++i)
      EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << bar->tabText(i).toStdString() << " cut";
    EXPECT_TRUE(arrows().empty());
    if (!scrolls) continue;

    app->window()->resize(430, 350);
    settle(*state);
    bar->setCurrentIndex(bar->count() - 1);
    settle(*state);
    ASSERT_EQ(arrows().size(), 2u) << "a bar of " << bar->width() << " px";
    QToolButton* left = arrows()[0]->x() < arrows()[1]->x() ? arrows()[0] : arrows()[1];
    QToolButton* right = left == arrows()[0] ? arrows()[1] : arrows()[0];
    EXPECT_GE(left->width(), 28);
    EXPECT_GE(right->width(), 28);
    EXPECT_EQ(left->x(), 0);
    EXPECT_EQ(right->geometry().right(), bar->width() - 1);
    // The chosen tab stands whole between the arrows.
    const QRect chosen = bar->tabRect(bar->currentIndex());
    EXPECT_GE(chosen.left(), left->geometry().right());
    EXPECT_LE(chosen.right(), right->x());
    QStyleOptionTab option;
    option.initFrom(bar);
    EXPECT_TRUE(bar->style()->subElementRect(QStyle::SE_TabBarTearIndicatorLeft, &option, bar).isEmpty());
  }
}

TEST_F(SmallScreenTest, TheSnapshotOptionsScrollWithThePage) {
  app->router().go(QStringLiteral("/advisor"));
  settle(*state);
  auto* options = app->window()->findChild<QWidget*>(QStringLiteral("snapshotOptions"));
  ASSERT_NE(options, nullptr);
  ASSERT_TRUE(options->isVisible());
  // The window is shorter than the options: the page scrolls, the card holds them whole.
  EXPECT_TRUE(app->window()->shell()->pageScroll()->verticalScrollBar()->isVisible());
  for (QAbstractScrollArea* area : options->findChildren<QAbstractScrollArea*>())
    EXPECT_FALSE(area->verticalScrollBar()->isVisible()) << pathOf(area);
  EXPECT_GE(options->height(), options->minimumSizeHint().height());
  auto* generate = options->findChild<QWidget*>(QStringLiteral("generateButton"));
  ASSERT_NE(generate, nullptr);
  EXPECT_TRUE(options->rect().contains(QRect(generate->mapTo(options, QPoint(0, 0)), generate->size())));
}

TEST(ScrollCornerTest, NothingIsDrawnWhereTheBarsMeet) {
  for (const bool dark : {false, true}) {
    const Theme theme = dark ? AppTheme::dark() : AppTheme::light();
    QWidget window;
    window.setPalette(theme.palette);
    window.setAutoFillBackground(true);
    window.setStyleSheet(theme.styleSheet);
    window.resize(300, 200);
    auto* area = new QScrollArea(&window);
    area->setGeometry(0, 0, 300, 200);
    auto* content = new QLabel(QStringLiteral("宽而高的内容"));
    content->setFixedSize(900, 900);
    area->setWidget(content);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(area->horizontalScrollBar()->isVisible() && area->verticalScrollBar()->isVisible());
    const QImage shot = window.grab().toImage();
    // The corner below the vertical bar and right of the horizontal one: all one colour, the
    // background's, with no outline.
    const int bar = area->verticalScrollBar()->width();
    const QRect corner(area->width() - bar, area->height() - area->horizontalScrollBar()->height(), bar,
                       area->horizontalScrollBar()->height());
    const QRgb background = shot.pixel(corner.center());
    for (int y = corner.top(); y <= corner.bottom(); ++y)
      for (int x = corner.left(); x <= corner.right(); ++x)
        ASSERT_EQ(shot.pixel(x, y), background) << (dark ? "dark" : "light") << " at " << x << "," << y;
  }
}

}  // namespace
}  // namespace vellumar
