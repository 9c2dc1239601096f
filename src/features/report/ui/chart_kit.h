#pragma once
// The report charts (report_charts.h) as the screens build them. The window's library does not
// link Qt Charts: the first chart built loads data/app_charts.so, found beside the window's own
// library, and every later one comes from it. A program that links the charts' objects itself (the
// tests, the screenshot tool) builds them directly.
//
//   return chartWithTable(makeMonthlyLine(labels, net, QStringLiteral("净资产"), 1, true), table);
//
// A library that cannot be loaded is a StateError ("图表无法载入"), shown where the chart goes.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace vellumar {

// What the charts' library gives: a constructor of each chart, its arguments as report_charts.h
// takes them.
struct ChartKit {
  QWidget* (*incomeExpenseBars)(const QStringList& months, const std::vector<int64_t>& income,
                                const std::vector<int64_t>& expense);
  QWidget* (*surplusBars)(const QStringList& labels, const std::vector<int64_t>& amounts, const QString& title);
  QWidget* (*monthlyLine)(const QStringList& labels, const std::vector<int64_t>& amounts, const QString& title,
                          int labelInterval, bool showDots);
  QWidget* (*shareDonut)(const std::vector<std::pair<std::string, int64_t>>& items,
                         const std::vector<std::string>& percents);
};

QWidget* makeIncomeExpenseBars(const QStringList& months, const std::vector<int64_t>& income,
                               const std::vector<int64_t>& expense);
QWidget* makeSurplusBars(const QStringList& labels, const std::vector<int64_t>& amounts, const QString& title);
QWidget* makeMonthlyLine(const QStringList& labels, const std::vector<int64_t>& amounts, const QString& title,
                         int labelInterval, bool showDots);
QWidget* makeShareDonut(const std::vector<std::pair<std::string, int64_t>>& items,
                        const std::vector<std::string>& percents);

}  // namespace vellumar
