#include "features/report/ui/asset_record_charts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QScatterSeries>
#include <QVBoxLayout>

#include <algorithm>

#include "features/report/domain/chart_values.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

namespace {

// Chart coordinates are in whole units of the amounts, drawn only; every text comes from the
// integers.
double plotValue(int64_t minor) { return static_cast<double>(minor) / 100.0; }

// A value axis with four steps from a round floor to a round ceiling, labelled by
// shortAmountLabel of each step.
// Bars start at 0; a line keeps to the span of its values.
QCategoryAxis* amountAxis(const std::vector<int64_t>& amounts, bool fromZero) {
  int64_t lo = amounts.empty() ? 0 : amounts.front(), hi = lo;
  for (int64_t a : amounts) {
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  }
  if (fromZero) {
    lo = std::min<int64_t>(lo, 0);
    hi = std::max<int64_t>(hi, 0);
  }
  if (lo == hi) hi = lo + 100;
  // A step of 1, 2 or 5 times a power of ten (in hundredths), at least a quarter of the span.
  const __int128 span = static_cast<__int128>(hi) - lo;
  __int128 step = 100;
  for (int guard = 0; guard < 40 && step * 4 < span; ++guard) {
    if (step * 2 * 4 >= span) step *= 2;
    else if (step * 5 * 4 >= span) step *= 5;
    else step *= 10;
  }
  auto floorTo = [&](__int128 v) { return v >= 0 ? v / step * step : -((-v + step - 1) / step) * step; };
  const __int128 first = floorTo(lo);
  auto* axis = new QCategoryAxis;
  axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  __int128 last = first;
  for (__int128 v = first;; v += step) {
    axis->append(qs(shortAmountLabel(static_cast<int64_t>(v))), plotValue(static_cast<int64_t>(v)));
    last = v;
    if (v >= hi) break;
  }
  axis->setRange(plotValue(static_cast<int64_t>(first)), plotValue(static_cast<int64_t>(last)));
  axis->setStartValue(plotValue(static_cast<int64_t>(first)));
  return axis;
}

QWidget* chartCard(const QString& title, QChart* chart) {
  const ColorScheme& c = currentTheme().scheme;
  chart->setBackgroundVisible(false);
  chart->setMargins(QMargins(4, 4, 4, 4));
  chart->legend()->hide();
  chart->setAnimationOptions(QChart::NoAnimation);
  for (QAbstractAxis* axis : chart->axes()) {
    axis->setLabelsColor(c.onSurfaceVariant);
    axis->setGridLineColor(c.outlineVariant);
    axis->setLinePenColor(c.outlineVariant);
  }
  auto* card = new QFrame;
  card->setProperty("role", "card");
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(4);
  auto* heading = new QLabel(title, card);
  heading->setProperty("role", "sectionTitle");
  col->addWidget(heading);
  auto* view = new QChartView(chart, card);
  view->setRenderHint(QPainter::Antialiasing);
  // The card's colour behind the plot.
  QPalette pal = view->palette();
  pal.setColor(QPalette::Base, c.surfaceContainerLow);
  pal.setColor(QPalette::Window, c.surfaceContainerLow);
  view->setPalette(pal);
  view->setBackgroundBrush(c.surfaceContainerLow);
  view->setFrameShape(QFrame::NoFrame);
  col->addWidget(view, 1);
  card->setFixedHeight(260);
  return card;
}

}  // namespace

QWidget* assetNetWorthChart(const QString& title, const QStringList& labels, const std::vector<int64_t>& amounts) {
  const QColor line = currentTheme().scheme.primary;
  auto* chart = new QChart;
  auto* series = new QLineSeries;
  auto* dots = new QScatterSeries;
  series->setPen(QPen(line, 2));
  dots->setColor(line);
  dots->setBorderColor(line);
  dots->setMarkerSize(7);
  for (std::size_t i = 0; i < amounts.size(); ++i) {
    series->append(double(i), plotValue(amounts[i]));
    dots->append(double(i), plotValue(amounts[i]));
  }
  chart->addSeries(series);
  chart->addSeries(dots);
  auto* x = new QCategoryAxis;
  x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  for (int i = 0; i < labels.size(); ++i) x->append(labels[i], i);
  x->setRange(-0.3, std::max<double>(0.3, labels.size() - 0.7));
  x->setGridLineVisible(false);
  chart->addAxis(x, Qt::AlignBottom);
  QCategoryAxis* y = amountAxis(amounts, false);
  chart->addAxis(y, Qt::AlignLeft);
  for (QAbstractSeries* s : {static_cast<QAbstractSeries*>(series), static_cast<QAbstractSeries*>(dots)}) {
    s->attachAxis(x);
    s->attachAxis(y);
  }
  return chartCard(title, chart);
}

QWidget* assetSurplusChart(const QString& title, const QStringList& labels, const std::vector<int64_t>& amounts) {
  auto* chart = new QChart;
  // Series colours are the chart's own; the red-and-green rule is for signed texts only.
  auto* bars = new QBarSet(title);
  bars->setColor(currentTheme().scheme.primary);
  bars->setBorderColor(Qt::transparent);
  for (int64_t a : amounts) *bars << plotValue(a);
  auto* series = new QBarSeries;
  series->append(bars);
  series->setBarWidth(0.5);
  chart->addSeries(series);
  auto* x = new QBarCategoryAxis;
  x->append(labels);
  x->setGridLineVisible(false);
  chart->addAxis(x, Qt::AlignBottom);
  series->attachAxis(x);
  QCategoryAxis* y = amountAxis(amounts, true);
  chart->addAxis(y, Qt::AlignLeft);
  series->attachAxis(y);
  return chartCard(title, chart);
}

}  // namespace vellumar
