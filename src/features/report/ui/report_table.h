#pragma once
// The parts of the report tabs around their charts: a data table of texts, a card, and the
// scrolling column of a chart card above a table card.
//
//   auto* table = makeReportTable({"月份", "收入"}, rows);     // every column but the first numeric
//   table->item(0, 1)->setForeground(QColor(kIncomeColor));
//   return chartWithTable(new IncomeExpenseBars(...), table);
#include <QStringList>

#include <vector>

class QFrame;
class QScrollArea;
class QTableWidget;
class QWidget;

namespace vellumar {

// The chart card's height.
inline constexpr int kReportChartHeight = 300;

// Read-only, rows selectable as a whole, as tall as its rows (the page scrolls, not the table);
// the first `textColumns` columns left-aligned, the numeric ones after them right-aligned.
QTableWidget* makeReportTable(const QStringList& headings, const std::vector<QStringList>& rows,
                              QWidget* parent = nullptr, int textColumns = 1);
// The content inside a card with a margin of 16.
QFrame* reportCard(QWidget* content, QWidget* parent = nullptr);
// A scrolling column: the chart in a card, kReportChartHeight high, then the table in a card.
QWidget* chartWithTable(QWidget* chart, QTableWidget* table);

}  // namespace vellumar
