// The reports' tables: a selected row keeps the red or green of its cells.
#include "features/report/ui/report_table.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTableWidget>

#include <memory>

#include "shared/widgets/tx_amount_text.h"

namespace vellumar {
namespace {

// How many pixels of the cell are clearly red (a gain) in a picture of the table.
int redPixels(QTableWidget* table, int row, int column) {
  const QImage picture = table->viewport()->grab(table->visualItemRect(table->item(row, column))).toImage();
  int red = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (c.red() > 180 && c.green() < 120 && c.blue() < 120) ++red;
    }
  return red;
}

TEST(ReportTableTest, ASelectedRowKeepsTheColourOfAChange) {
  QTableWidget* table = makeReportTable({QStringLiteral("日期"), QStringLiteral("净资产"), QStringLiteral("较前一条")},
                                        {{QStringLiteral("2026-03-02"), QStringLiteral("1,200.00"), QStringLiteral("+200.00")},
                                         {QStringLiteral("2026-03-01"), QStringLiteral("1,000.00"), QStringLiteral("—")}},
                                        nullptr);
  std::unique_ptr<QTableWidget> owner(table);
  table->item(0, 2)->setForeground(QColor::fromRgba(kIncomeColor));
  table->resize(600, 200);
  table->show();
  QApplication::processEvents();
  const int unselected = redPixels(table, 0, 2);
  ASSERT_GT(unselected, 10);
  table->selectRow(0);
  QApplication::processEvents();
  EXPECT_GT(redPixels(table, 0, 2), unselected / 2) << "the selected row's change is still red";
}

}  // namespace
}  // namespace vellumar

#include <QBarSeries>
#include <QChart>

#include "features/report/ui/asset_record_charts.h"
#include "features/report/ui/report_charts.h"

namespace vellumar {
namespace {

// The asset records' charts are the reports' own: short axis labels and 12-pixel surplus bars.
TEST(AssetRecordChartsTest, ShortLabelsAndTwelvePixelBars) {
  std::unique_ptr<QWidget> line(assetNetWorthChart(QStringLiteral("净资产"), {QStringLiteral("2026-01"), QStringLiteral("2026-02")},
                                                   {100000, 120000}));
  auto* monthly = line->findChild<MonthlyLine*>();
  ASSERT_NE(monthly, nullptr);
  EXPECT_EQ(monthly->bottomLabels(), (QStringList{QStringLiteral("26-01"), QStringLiteral("26-02")}));
  EXPECT_EQ(line->height(), 260);

  std::unique_ptr<QWidget> bars(assetSurplusChart(QStringLiteral("结余"), {QStringLiteral("2023"), QStringLiteral("2024")},
                                                  {5000000, -200000}));
  bars->resize(900, 260);
  bars->show();
  QApplication::processEvents();
  auto* surplus = bars->findChild<SurplusBars*>();
  ASSERT_NE(surplus, nullptr);
  EXPECT_EQ(surplus->bottomLabels(), (QStringList{QStringLiteral("23"), QStringLiteral("24")}));
  QChart* chart = surplus->chart();
  auto* series = qobject_cast<QBarSeries*>(chart->series().constFirst());
  ASSERT_NE(series, nullptr);
  const double category = chart->plotArea().width() / 2;
  ASSERT_GT(category, 100);  // two wide categories: the case that drew 165-pixel bars
  EXPECT_NEAR(series->barWidth() * category, 12.0, 0.5);
}

}  // namespace
}  // namespace vellumar
