#pragma once
// The report charts, drawn with Qt Charts: income and expense bars, surplus bars, a monthly line
// and a share donut, each with its legend, the theme's colours, tooltips on hover and privacy
// masking of amounts (axis labels and tooltips read "***" while privacy mode is on; percentages
// stay). Amounts come in as minor units and are drawn in units.
//
//   new IncomeExpenseBars(months, income, expense);
//   new SurplusBars(periods, surpluses, QStringLiteral("结余"));
//   new MonthlyLine(days, netMinor, QStringLiteral("净资产"), std::max(1, n / 8), n <= 60);
//   new ShareDonut(foldToEight(pairs));
//
// These live in app_charts.so, apart from the window's library: screens build them through
// chart_kit.h (makeMonthlyLine(...)), which loads that library with the first chart.
#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QAbstractAxis;
class QAbstractSeries;
class QBarSeries;
class QLabel;
class QChart;
class QChartView;
class QCategoryAxis;

namespace vellumar {

// Eight colours by the theme's brightness, used in this order by every chart.
struct ChartPalette {
  static std::array<QColor, 8> of(bool dark);
  // Of the running theme.
  static std::array<QColor, 8> current();
  // The i-th colour (from 0) of the running theme, starting again after the eighth.
  static QColor at(int index);
};

// A wrapping row of entries (or a column): a 12 × 12 swatch with rounded corners, then the label.
struct LegendEntry {
  QString label;
  QColor color;
};
class ChartLegend : public QWidget {
  Q_OBJECT
 public:
  explicit ChartLegend(const std::vector<LegendEntry>& entries, QWidget* parent = nullptr, bool column = false);
  QStringList labels() const { return labels_; }
  // The entries' swatches in these colours, in order (a switch of the theme).
  void setColors(const std::vector<QColor>& colors);

 private:
  QStringList labels_;
  std::vector<QLabel*> swatches_;
};

// A bottom-axis label: the label without its first two characters ("2026-03" reads "26-03").
QString bottomAxisLabel(const QString& label);

// Where the value axis puts its labels: round steps (1, 2 or 5 × a power of ten) covering the
// values and 0, about five of them. Values in units.
std::vector<double> valueAxisTicks(double lo, double hi);

// What the charts share: the chart kit's view with the theme, the left axis of short amount
// labels, horizontal grid lines only, no border, and the tooltip that answers the pointer: over a
// bar's column or near a point (by x) it shows that point's text in a small box above it (below a
// negative bar), 12-pixel text in the surface colour on the inverse surface; it goes when the
// pointer leaves.
class ReportChart : public QWidget {
  Q_OBJECT
 public:
  QChartView* view() const { return view_; }
  QChart* chart() const;
  // The labels the axes show, left from bottom to top, bottom from left to right.
  QStringList leftLabels() const;
  QStringList bottomLabels() const;
  // True when the value axis would leave the range of minor units: the chart then shows the
  // error "出错了：金额超出范围" (object name "chartError") in place of the plot.
  bool showsError() const { return axisOutOfRange_; }
  // The tooltip of a point (bar: 0 the first bar of the group, 1 the second).
  virtual QString tooltipAt(int index, int bar = 0) const = 0;
  // The tooltip shown now by hovering (empty while none shows).
  QString shownTooltip() const;
  // Where a point sits in the view's viewport (a bar's middle at its end away from 0), for the
  // pointer of tests and pictures; an invalid point when there is none.
  virtual QPoint pointPosition(int index, int bar = 0) const = 0;

 protected:
  explicit ReportChart(QWidget* parent);
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A switch of the theme (the application's palette changes): the axes and `colour` again.
  void changeEvent(QEvent* event) override;
  // Gives the series and the legend their colours of the theme in force: now, and again after
  // each switch of the theme, so the chart is restyled in place.
  void colourWith(std::function<void()> colour);
  // The point the pointer at `pos` (viewport coordinates) touches: false when none.
  virtual bool touchedAt(QPointF pos, int* index, int* bar) const = 0;
  // A chart value (x, units) in viewport coordinates, through the series' axes.
  QPointF toViewport(QPointF value) const;
  // The plot area in viewport coordinates.
  QRectF plotInViewport() const;
  // Whether a point's tooltip goes below it (a bar under the axis).
  virtual bool tipBelow(int, int) const { return false; }
  // Sets up the value axis over these amounts (minor units) and the bottom axis's labels, shown
  // at every interval-th point (more apart where the plot is too narrow for them: see
  // fitBottomLabels).
  void setAxes(const std::vector<int64_t>& amounts, const QStringList& labels, int interval, bool onValues);
  // Every step-th bottom label from the first, the others blank; the step no smaller than the one
  // asked and wide enough that each label shown has room in a plot this wide (a narrow window, a
  // large scale), so no label is ever cut short; a last label that would run past the chart's
  // right edge is left out.
  void fitBottomLabels(double plotWidth);
  void showTooltip(int index, int bar);
  void hideTooltip();
  // The chart with its legend above (when any).
  void place(QWidget* legend);

  QChartView* view_;
  QCategoryAxis* left_ = nullptr;
  QAbstractAxis* bottom_ = nullptr;
  QAbstractSeries* mapped_ = nullptr;  // the series whose axes place the points
  QLabel* tip_ = nullptr;
  bool axisOutOfRange_ = false;

 private:
  void showBottomLabels(int step, double pointWidth);
  void colourAxes();
  std::function<void()> colour_;
  QStringList axisLabels_;  // the bottom axis's texts, one per point
  int askedInterval_ = 1;
  int shownStep_ = 0;
  int shownLast_ = -1;
};

// Income and expense per month: two bars a group, income colour 1, expense colour 2.
class IncomeExpenseBars : public ReportChart {
  Q_OBJECT
 public:
  IncomeExpenseBars(const QStringList& months, const std::vector<int64_t>& income, const std::vector<int64_t>& expense,
                    QWidget* parent = nullptr);
  QString tooltipAt(int index, int bar = 0) const override;
  QPoint pointPosition(int index, int bar = 0) const override;

 protected:
  bool touchedAt(QPointF pos, int* index, int* bar) const override;
  bool tipBelow(int index, int bar) const override;

 private:
  QStringList months_;
  std::vector<int64_t> income_, expense_;
  QBarSeries* series_;
};

// One bar per label in colour 1, negative ones below the axis.
class SurplusBars : public ReportChart {
  Q_OBJECT
 public:
  SurplusBars(const QStringList& labels, const std::vector<int64_t>& amounts, const QString& title,
              QWidget* parent = nullptr);
  QString tooltipAt(int index, int bar = 0) const override;
  QPoint pointPosition(int index, int bar = 0) const override;

 protected:
  bool touchedAt(QPointF pos, int* index, int* bar) const override;
  bool tipBelow(int index, int bar) const override;

 private:
  QStringList labels_;
  std::vector<int64_t> amounts_;
  QString title_;
  QBarSeries* series_;
};

// One straight line through the amounts with the area below it lightly filled; dots optional;
// a bottom label at every interval-th point.
class MonthlyLine : public ReportChart {
  Q_OBJECT
 public:
  MonthlyLine(const QStringList& labels, const std::vector<int64_t>& amounts, const QString& title, int labelInterval,
              bool showDots, QWidget* parent = nullptr);
  QString tooltipAt(int index, int bar = 0) const override;
  QPoint pointPosition(int index, int bar = 0) const override;
  bool showsDots() const { return dots_; }
  int pointCount() const { return int(amounts_.size()); }

 protected:
  bool touchedAt(QPointF pos, int* index, int* bar) const override;

 private:
  QStringList labels_;
  std::vector<int64_t> amounts_;
  QString title_;
  bool dots_;
};

// The donut of (label, amount) pairs beside a legend column that reads each label with its
// percentage of the total ("0%" when the total is 0).
class ShareDonut : public QWidget {
  Q_OBJECT
 public:
  // The legend's parts as donutPercents gives them for the items.
  explicit ShareDonut(const std::vector<std::pair<std::string, int64_t>>& items, QWidget* parent = nullptr);
  // `percents`: the legend's part of each item, computed beforehand (donutPercents).
  ShareDonut(const std::vector<std::pair<std::string, int64_t>>& items, const std::vector<std::string>& percents,
             QWidget* parent = nullptr);
  int sliceCount() const;
  QStringList sliceLabels() const { return sliceLabels_; }
  QStringList legendLabels() const;
  QChartView* view() const { return view_; }

 protected:
  // A switch of the theme: the slices and the legend in the new colours.
  void changeEvent(QEvent* event) override;

 private:
  void colour();
  QChartView* view_;
  ChartLegend* legend_ = nullptr;
  QStringList sliceLabels_;
};

}  // namespace vellumar
