// The reports page and its own tabs over a real ledger file: the tabs in order, the shared range,
// the asset distribution, the trends and the composition with their charts and tables.
#include "features/report/ui/asset_records_tab.h"
#include "features/report/ui/investment_pnls_tab.h"
#include "features/report/ui/reports_page.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

#include <QApplication>
#include <QBarSeries>
#include <QLabel>
#include <QTest>
#include <QChart>
#include <QChartView>
#include <QDate>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QScrollArea>
#include <QScrollBar>
#include <QLineSeries>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QToolButton>

#include "core/money/minor_units.h"
#include "features/report/ui/asset_history_tab.h"
#include "features/report/ui/report_charts.h"
#include "features/report/ui/report_ui_fixture.h"
#include "shared/widgets/month_switcher.h"
#include "shared/widgets/segmented_buttons.h"

namespace vellumar {
namespace {

using testing::ReportUiTest;

// Every cell's text, row by row.
std::vector<QStringList> cells(QTableWidget* t) {
  std::vector<QStringList> out;
  if (!t) return out;
  for (int r = 0; r < t->rowCount(); ++r) {
    QStringList row;
    for (int c = 0; c < t->columnCount(); ++c) row << (t->item(r, c) ? t->item(r, c)->text() : QString());
    out.push_back(row);
  }
  return out;
}
QStringList headings(QTableWidget* t) {
  QStringList out;
  for (int c = 0; c < t->columnCount(); ++c) out << t->horizontalHeaderItem(c)->text();
  return out;
}
template <class W>
W* shown(AsyncView* view) {
  if (!view->dataView()) return nullptr;
  if (auto* w = qobject_cast<W*>(view->dataView())) return w;
  return view->dataView()->findChild<W*>();
}

TEST_F(ReportUiTest, SevenTabsInOrderAndOneRangeForTheTrendsAndTheHistory) {
  ReportsPage page(*state);
  QStringList labels;
  for (int i = 0; i < page.tabBar()->count(); ++i) labels << page.tabBar()->tabText(i);
  EXPECT_EQ(labels, (QStringList{"资产记录", "投资盈亏", "资产分布", "净资产趋势", "资产历史", "收支趋势", "收支构成"}));
  EXPECT_FALSE(page.tabBar()->expanding());

  auto* range = page.rangeSelector();
  ASSERT_EQ(range->count(), 3);
  EXPECT_EQ(range->button(0)->text(), "近 6 月");
  EXPECT_EQ(range->button(2)->text(), "近 24 月");
  EXPECT_EQ(range->selected(), 1);

  expense("三餐", 1000, DateTime::local(2026, 3, 5));
  expense("三餐", 2000, DateTime::local(2026, 11, 5));
  assetDay("2026-03-01", 100, 0);
  assetDay("2026-11-01", 200, 0);
  refresh();
  auto* flows = static_cast<FlowTab*>(page.tab("收支趋势"));
  auto* history = qobject_cast<AssetHistoryTab*>(page.tab("资产历史"));
  ASSERT_TRUE(history);
  auto flowRows = [&] { return cells(shown<QTableWidget>(flows->view())).size(); };
  auto historyRows = [&] {
    return history->table() ? history->table()->rowCount() : 0;
  };
  EXPECT_EQ(flowRows(), 2u);
  EXPECT_EQ(historyRows(), 2);
  // Switching from 12 to 6 months shortens the trend and the history at once.
  range->button(0)->click();
  EXPECT_EQ(*state->get(reportMonthsProvider)->value(), 6);
  EXPECT_EQ(flowRows(), 1u);
  EXPECT_EQ(historyRows(), 1);
  // The choice outlives the page.
  ReportsPage again(*state);
  EXPECT_EQ(again.rangeSelector()->selected(), 0);
}

// Opening the page builds the tab shown only (the chosen one, kept across visits); another tab is
// built when the user first picks it, and it is the one shown then.
TEST_F(ReportUiTest, OnlyTheTabShownIsBuiltWithThePage) {
  QWidget window;
  auto* page = new ReportsPage(*state, &window);
  window.show();
  EXPECT_EQ(page->tabBar()->currentIndex(), 0);
  EXPECT_TRUE(page->findChild<AssetRecordsTab*>());
  EXPECT_EQ(page->findChild<FlowTab*>(), nullptr);
  EXPECT_EQ(page->findChild<ShareTab*>(), nullptr);
  page->tabBar()->setCurrentIndex(5);
  auto* flows = page->findChild<FlowTab*>();
  ASSERT_TRUE(flows);
  EXPECT_TRUE(flows->isVisible());
  EXPECT_EQ(page->tab(QStringLiteral("收支趋势")), flows);
  EXPECT_EQ(page->findChild<ShareTab*>(), nullptr);
  delete page;

  auto* again = new ReportsPage(*state, &window);
  again->show();
  EXPECT_EQ(again->tabBar()->currentIndex(), 5);
  EXPECT_TRUE(again->findChild<FlowTab*>());
  EXPECT_EQ(again->findChild<AssetRecordsTab*>(), nullptr);
}

TEST_F(ReportUiTest, TheRecordTabsAreInTheirPlaces) {
  ReportsPage page(*state);
  EXPECT_TRUE(qobject_cast<AssetRecordsTab*>(page.tab(QStringLiteral("资产记录"))));
  EXPECT_TRUE(qobject_cast<InvestmentPnlsTab*>(page.tab(QStringLiteral("投资盈亏"))));
}

TEST_F(ReportUiTest, AssetDistributionLeavesOutGroupsNotAboveZeroButCountsThem) {
  account("现金", AccountKind::cash, 600000);
  account("股票", AccountKind::equity, 300000);
  account("透支的储蓄卡", AccountKind::fixedIncome, -100000);
  account("加密", AccountKind::crypto, 0);
  account("信用卡", AccountKind::liability, 50000);
  refresh();
  AssetShareTab tab(*state);
  auto* donut = shown<ShareDonut>(tab.view());
  ASSERT_TRUE(donut);
  EXPECT_EQ(donut->sliceLabels(), (QStringList{"流动资金", "权益投资"}));
  // The total counts the negative group: 6000 + 3000 - 1000 = 8000.
  EXPECT_EQ(donut->legendLabels(), (QStringList{"流动资金  66.7%", "权益投资  33.3%"}));
  auto* table = shown<QTableWidget>(tab.view());
  EXPECT_EQ(headings(table), (QStringList{"归类", "金额", "占总资产"}));
  EXPECT_EQ(cells(table), (std::vector<QStringList>{{"流动资金", "6,000.00", "75.0%"},
                                                    {"权益投资", "3,000.00", "37.5%"},
                                                    {"负债", "500.00", "—"},
                                                    {"净资产", "7,500.00", "—"}}));
}

TEST_F(ReportUiTest, AssetDistributionWithoutAPositiveTotal) {
  AssetShareTab tab(*state);
  EXPECT_EQ(emptyText(tab.view()), "还没有资产账户");
  // A positive group while the assets total is not positive: no percentage to give.
  account("现金", AccountKind::cash, 10000);
  account("透支", AccountKind::fixedIncome, -50000);
  refresh();
  EXPECT_EQ(cells(shown<QTableWidget>(tab.view())).at(0), (QStringList{"流动资金", "100.00", "—"}));
}

TEST_F(ReportUiTest, FlowTrendTableNewestFirstWithSavingRates) {
  FlowTab tab(*state);
  EXPECT_EQ(emptyText(tab.view()), "这段时间没有收支");
  income("工资", 100000, DateTime::local(2026, 10, 5));
  expense("三餐", 150000, DateTime::local(2026, 10, 6));
  expense("三餐", 10000, DateTime::local(2026, 11, 6));
  income("工资", 40000, DateTime::local(2026, 12, 1));
  refresh();
  auto* table = shown<QTableWidget>(tab.view());
  EXPECT_EQ(headings(table), (QStringList{"月份", "收入", "支出", "结余", "储蓄率"}));
  EXPECT_EQ(cells(table), (std::vector<QStringList>{{"2026-12", "400.00", "0.00", "400.00", "100.0%"},
                                                    {"2026-11", "0.00", "100.00", "-100.00", "—"},
                                                    {"2026-10", "1,000.00", "1,500.00", "-500.00", "-50.0%"}}));
  auto* bars = shown<IncomeExpenseBars>(tab.view());
  ASSERT_TRUE(bars);
  EXPECT_EQ(bars->bottomLabels(), (QStringList{"26-10", "26-11", "26-12"}));
  EXPECT_EQ(bars->tooltipAt(0, 0), "2026-10 收入\n1,000.00");
  EXPECT_EQ(bars->tooltipAt(0, 1), "2026-10 支出\n1,500.00");

  // Privacy: amounts and axis labels masked, the saving rate kept.
  privacyModeOn = true;
  FlowTab masked(*state);
  EXPECT_EQ(cells(shown<QTableWidget>(masked.view())).at(2), (QStringList{"2026-10", "***", "***", "-***", "-50.0%"}));
  auto* maskedBars = shown<IncomeExpenseBars>(masked.view());
  for (const QString& l : maskedBars->leftLabels()) EXPECT_EQ(l, "***");
  EXPECT_EQ(maskedBars->tooltipAt(2, 0), "2026-12 收入\n***");
}

TEST_F(ReportUiTest, NetWorthTrendLineAndTable) {
  NetWorthTab tab(*state);
  EXPECT_EQ(emptyText(tab.view()), "这段时间没有资产记录");
  const int64_t cash = account("现金", AccountKind::cash, 0);
  const int64_t card = account("信用卡", AccountKind::liability, 0);
  balanceRow(cash, "2026-10", 9876543);
  balanceRow(card, "2026-11", 123456);
  refresh();
  auto* line = shown<MonthlyLine>(tab.view());
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->showsDots());
  EXPECT_EQ(line->bottomLabels(), (QStringList{"26-10", "26-11", "26-12"}));
  EXPECT_EQ(line->tooltipAt(1), "2026-11 净资产\n97,530.87");
  // The value axis reads short amounts: whole units below 10000, else 万 with one decimal.
  const QStringList left = line->leftLabels();
  ASSERT_FALSE(left.isEmpty());
  EXPECT_EQ(left.front(), "0");
  EXPECT_TRUE(left.back().endsWith("万")) << left.back().toStdString();
  EXPECT_EQ(cells(shown<QTableWidget>(tab.view())),
            (std::vector<QStringList>{{"2026-12", "98,765.43", "1,234.56", "97,530.87"},
                                      {"2026-11", "98,765.43", "1,234.56", "97,530.87"},
                                      {"2026-10", "98,765.43", "0.00", "98,765.43"}}));
}

TEST_F(ReportUiTest, CompositionFoldsTwelveCategoriesIntoEightSlices) {
  CategoryRepository categories(*db);
  for (int i = 0; i < 12; ++i) {
    const int64_t id = categories.add(ledger, "类" + std::to_string(i + 1), std::nullopt, CategoryType::expense);
    tx(TxType::expense, (12 - i) * 1000, DateTime::local(2026, 12, 3), id);
  }
  refresh();
  ShareTab tab(*state);
  auto* donut = shown<ShareDonut>(tab.view());
  ASSERT_TRUE(donut);
  EXPECT_EQ(donut->sliceCount(), 8);
  EXPECT_EQ(donut->sliceLabels().back(), "其他");
  // 其他 holds the 8th to the 12th: 5+4+3+2+1 of 78.
  EXPECT_EQ(donut->legendLabels().back(), "其他  19.2%");
  auto* table = shown<QTableWidget>(tab.view());
  EXPECT_EQ(headings(table), (QStringList{"分类", "金额", "占比"}));
  ASSERT_EQ(table->rowCount(), 12);
  EXPECT_EQ(cells(table).front(), (QStringList{"类1", "120.00", "15.4%"}));
  EXPECT_EQ(cells(table).back(), (QStringList{"类12", "10.00", "1.3%"}));

  // Income of the month: none.
  tab.typeSelector()->button(1)->click();
  EXPECT_EQ(*state->get(reportShareTypeProvider)->value(), TxType::income);
  EXPECT_EQ(emptyText(tab.view()), "这个月没有记录");
  tab.typeSelector()->button(0)->click();
  // Another month: the switcher moves the chosen month.
  tab.monthSwitcher()->previousButton()->click();
  EXPECT_EQ(*state->get(reportShareMonthProvider)->value(), DateTime::local(2026, 11, 1));
  EXPECT_EQ(emptyText(tab.view()), "这个月没有记录");
}

TEST_F(ReportUiTest, CompositionOfExactlyEightHasNoOther) {
  CategoryRepository categories(*db);
  for (int i = 0; i < 8; ++i) {
    const int64_t id = categories.add(ledger, "类" + std::to_string(i + 1), std::nullopt, CategoryType::expense);
    tx(TxType::expense, 1000, DateTime::local(2026, 12, 3), id);
  }
  refresh();
  ShareTab tab(*state);
  auto* donut = shown<ShareDonut>(tab.view());
  ASSERT_TRUE(donut);
  EXPECT_EQ(donut->sliceCount(), 8);
  EXPECT_FALSE(donut->sliceLabels().contains("其他"));
  // Equal amounts keep the order in which the month's list (newest first) met them.
  EXPECT_EQ(donut->legendLabels().front(), "类8  12.5%");
}

TEST(ReportCharts, AxesTooltipsAndPalette) {
  // Round steps covering the values and 0.
  EXPECT_EQ(valueAxisTicks(0, 98765.43), (std::vector<double>{0, 20000, 40000, 60000, 80000, 100000}));
  EXPECT_EQ(valueAxisTicks(-1234.56, 500), (std::vector<double>{-1500, -1000, -500, 0, 500}));
  EXPECT_EQ(valueAxisTicks(0, 0), (std::vector<double>{0, 1}));
  EXPECT_EQ(bottomAxisLabel("2026-03"), "26-03");

  SurplusBars bars({"2025", "2026"}, {-50000, 120000}, QStringLiteral("结余"));
  EXPECT_EQ(bars.bottomLabels(), (QStringList{"25", "26"}));
  EXPECT_EQ(bars.leftLabels(), (QStringList{"-500", "0", "500", "1000", "1500"}));
  EXPECT_EQ(bars.tooltipAt(0), "2025 结余\n-500.00");

  MonthlyLine line({"2026-01-01", "2026-01-02"}, {-123456, 9876543}, QStringLiteral("净资产"), 1, true);
  EXPECT_EQ(line.leftLabels(), (QStringList{"-2.0万", "0", "2.0万", "4.0万", "6.0万", "8.0万", "10.0万"}));
  EXPECT_EQ(line.tooltipAt(0), "2026-01-01 净资产\n-1,234.56");
  EXPECT_EQ(ChartPalette::of(false)[0], QColor::fromRgba(0xFF2A78D6));
  EXPECT_EQ(ChartPalette::of(true)[6], QColor::fromRgba(0xFF9085E9));
  ShareDonut none({{"现金", 0}});
  EXPECT_EQ(none.legendLabels(), (QStringList{"现金  0%"}));
}

// Sums near the int64 limit put the axis's round top step past what minor units can hold: the
// chart shows the error as a screen does, never labels of wrapped numbers; sums within the
// bound keep their axis.
TEST(ReportCharts, AnAxisPastTheRangeShowsTheErrorInPlace) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* what;
    std::function<ReportChart*()> make;
    bool error;
  };
  const Case cases[] = {
      {"income bars at the limit", [] { return new IncomeExpenseBars({"2026-12"}, {kMax}, {0}); }, true},
      {"expense bars near the limit", [] { return new IncomeExpenseBars({"2026-12"}, {0}, {kMax - 1000}); }, true},
      {"surplus far below zero", [] { return new SurplusBars({"2026"}, {-kMax}, QStringLiteral("结余")); }, true},
      {"a line at the limit", [] { return new MonthlyLine({"2026-11", "2026-12"}, {0, kMax}, QStringLiteral("净资产"), 1, true); },
       true},
      {"surplus at the amount bound", [] { return new SurplusBars({"2026"}, {kMaxAmountMinor}, QStringLiteral("结余")); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ReportChart> chart(c.make());
    chart->resize(640, 300);
    chart->show();
    QApplication::processEvents();
    auto* error = chart->findChild<QLabel*>(QStringLiteral("chartError"));
    EXPECT_EQ(chart->showsError(), c.error);
    EXPECT_EQ(error != nullptr && error->isVisible(), c.error);
    EXPECT_EQ(chart->view()->isVisible(), !c.error);
    if (c.error) {
      EXPECT_EQ(error->text(), QStringLiteral("出错了：金额超出范围"));
      EXPECT_TRUE(chart->leftLabels().isEmpty());
    } else {
      EXPECT_EQ(chart->leftLabels().back(), QStringLiteral("1000000000.0万"));
    }
    for (const QString& label : chart->leftLabels()) EXPECT_FALSE(label.startsWith('-')) << label.toStdString();
  }
}

// The pointer over a chart shown in a window, as a person moves it.
struct HoveredChart {
  explicit HoveredChart(ReportChart* c) : chart(c) {
    // Alone on the screen: the pointer lands on the window under it.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != chart && qobject_cast<ReportChart*>(w)) w->hide();
    chart->resize(640, 300);
    chart->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(chart));
    QApplication::processEvents();
  }
  ~HoveredChart() { delete chart; }
  QString at(QPoint pos) {
    QTest::mouseMove(chart->view()->viewport(), pos);
    QApplication::processEvents();
    return chart->shownTooltip();
  }
  QString over(int index, int bar = 0) { return at(chart->pointPosition(index, bar)); }
  QLabel* label() const { return chart->findChild<QLabel*>(QStringLiteral("chartTooltip")); }
  ReportChart* chart;
};

TEST(ReportCharts, TheTooltipAnswersThePointerOverABar) {
  privacyModeOn = false;
  HoveredChart bars(new IncomeExpenseBars({"2026-10", "2026-11", "2026-12"}, {100000, 0, 40000}, {150000, 10000, 0}));
  EXPECT_EQ(bars.over(0, 0), "2026-10 收入\n1,000.00");
  EXPECT_EQ(bars.over(0, 1), "2026-10 支出\n1,500.00");
  // A bar of 0 is reached in its column all the same.
  EXPECT_EQ(bars.over(1, 0), "2026-11 收入\n0.00");
  const QRect plot = bars.chart->view()->viewport()->rect();
  // The box stands above the bar, inside the chart, in the theme's colours.
  ASSERT_NE(bars.label(), nullptr);
  bars.over(2, 0);
  EXPECT_TRUE(bars.label()->isVisible());
  EXPECT_TRUE(plot.contains(bars.label()->geometry())) << bars.label()->geometry().y();
  EXPECT_LT(bars.label()->geometry().bottom(), bars.chart->pointPosition(2, 0).y());
  EXPECT_EQ(bars.label()->property("role").toString(), "chartTooltip");
  // Between two groups, and after the pointer left: nothing.
  const int between = (bars.chart->pointPosition(0, 1).x() + bars.chart->pointPosition(1, 0).x()) / 2;
  EXPECT_EQ(bars.at(QPoint(between, bars.chart->pointPosition(0, 1).y())), "");
  bars.over(0, 0);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(bars.chart->view()->viewport(), &leave);
  EXPECT_EQ(bars.chart->shownTooltip(), "");

  // A negative surplus: the box goes below the bar where there is room, else above its end; never
  // over the point it tells of, never outside the chart.
  HoveredChart surplus(new SurplusBars({"2025", "2026"}, {-50000, 120000}, QStringLiteral("结余")));
  EXPECT_EQ(surplus.over(0), "2025 结余\n-500.00");
  ASSERT_NE(surplus.label(), nullptr);
  EXPECT_FALSE(surplus.label()->geometry().contains(surplus.chart->pointPosition(0)));
  EXPECT_TRUE(surplus.chart->view()->viewport()->rect().contains(surplus.label()->geometry()));
  EXPECT_EQ(surplus.over(1), "2026 结余\n1,200.00");
}

TEST(ReportCharts, TheTooltipFollowsTheNearestPointOfALine) {
  privacyModeOn = false;
  HoveredChart line(new MonthlyLine({"2026-01", "2026-02", "2026-03"}, {-123456, 9876543, 500000},
                                    QStringLiteral("净资产"), 1, true));
  EXPECT_EQ(line.over(1), "2026-02 净资产\n98,765.43");
  // Anywhere over the plot the point nearest by x answers, not only on the line itself.
  const QPoint first = line.chart->pointPosition(0), second = line.chart->pointPosition(1);
  EXPECT_EQ(line.at(QPoint(first.x() + (second.x() - first.x()) / 4, first.y() - 40)), "2026-01 净资产\n-1,234.56");
  EXPECT_EQ(line.at(QPoint(second.x() - 3, second.y() + 60)), "2026-02 净资产\n98,765.43");
}

// Six weeks of captured days, rising, as the asset history draws them.
std::unique_ptr<MonthlyLine> sixWeeks() {
  QStringList days;
  std::vector<int64_t> net;
  for (int i = 0; i < 39; ++i) {
    days << QDate(2026, 11, 4).addDays(i).toString(QStringLiteral("yyyy-MM-dd"));
    net.push_back(1000000 + i * 250000);
  }
  return std::make_unique<MonthlyLine>(days, net, QStringLiteral("净资产"), 39 / 8, true);
}

// The texts the chart draws under its plot.
QStringList drawnBottomLabels(ReportChart* chart) {
  QStringList out;
  for (QGraphicsItem* item : chart->view()->scene()->items())
    if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible()) {
      const QString t = text->toPlainText().remove(QChar(0x200B));
      if (t.startsWith(QStringLiteral("26"))) out << t;
    }
  return out;
}

// However narrow the plot (a scale of 2 leaves the chart a few hundred pixels), the dates under
// it are whole: fewer of them, never cut to "26-0…"; where there is room, every interval-th.
TEST(ReportCharts, TheDatesUnderALineAreWholeAtAnyWidth) {
  privacyModeOn = false;
  for (const int width : {1000, 640, 480, 360}) {
    SCOPED_TRACE(width);
    auto line = sixWeeks();
    line->resize(width, 300);
    line->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(line.get()));
    QApplication::processEvents();
    const QStringList drawn = drawnBottomLabels(line.get());
    EXPECT_GE(drawn.size(), 2);
    for (const QString& label : drawn) {
      EXPECT_FALSE(label.contains(QChar(0x2026))) << label.toStdString();
      EXPECT_EQ(label.size(), 8) << label.toStdString();  // "26-11-04"
    }
    EXPECT_EQ(drawn.size(), line->bottomLabels().size());
    EXPECT_EQ(line->bottomLabels().front(), QStringLiteral("26-11-04"));
    // With room, the asked interval: a label on every fourth day.
    if (width == 1000) {
      EXPECT_EQ(line->bottomLabels().size(), 10);
    }
  }
}

// On a short window the chart scrolls with its page: a point near the top of what shows gets its
// box where it shows (below the point), never in the part scrolled away above it.
TEST(ReportCharts, TheTooltipStandsInThePartOfTheChartThatShows) {
  privacyModeOn = false;
  QScrollArea area;
  area.resize(700, 200);
  auto line = sixWeeks();
  MonthlyLine* chart = line.release();
  chart->setFixedSize(660, 500);
  area.setWidget(chart);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  QApplication::processEvents();
  QWidget* viewport = chart->view()->viewport();
  // A point well inside the plot, 20 pixels below the top of what shows.
  const QPoint point = chart->pointPosition(30);
  area.verticalScrollBar()->setValue(viewport->mapTo(chart, point).y() - 20);
  QApplication::processEvents();
  const QRect seen = viewport->visibleRegion().boundingRect();
  ASSERT_TRUE(seen.contains(point));
  ASSERT_LE(point.y() - seen.top(), 20);
  QTest::mouseMove(viewport, point);
  QApplication::processEvents();
  EXPECT_EQ(chart->shownTooltip(), QStringLiteral("2026-12-04 净资产\n85,000.00"));
  auto* box = chart->findChild<QLabel*>(QStringLiteral("chartTooltip"));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(seen.contains(box->geometry())) << box->geometry().y() << " in " << seen.y() << ".." << seen.bottom();
  EXPECT_FALSE(box->geometry().contains(point));
}

TEST(ReportCharts, TheTooltipsReadStarsInPrivacyMode) {
  privacyModeOn = true;
  HoveredChart bars(new IncomeExpenseBars({"2026-12"}, {40000}, {0}));
  EXPECT_EQ(bars.over(0, 0), "2026-12 收入\n***");
  HoveredChart surplus(new SurplusBars({"2025"}, {-50000}, QStringLiteral("结余")));
  EXPECT_EQ(surplus.over(0), "2025 结余\n-***");
  HoveredChart line(new MonthlyLine({"2026-11", "2026-12"}, {100, 200}, QStringLiteral("资产"), 1, false));
  EXPECT_EQ(line.over(1), "2026-12 资产\n***");
  privacyModeOn = false;
}

}  // namespace
}  // namespace vellumar
