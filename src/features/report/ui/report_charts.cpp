#include "features/report/ui/report_charts.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPainterPath>
#include <QPieSeries>
#include <QPieSlice>
#include <QScatterSeries>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/money/money.h"
#include "features/report/domain/chart_values.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

namespace {

constexpr int kAxisFontPixels = 12;

QFont axisFont() {
  QFont f;
  f.setPixelSize(kAxisFontPixels);
  return f;
}

QString money(int64_t minor) { return qs(Money::format(minor)); }

QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(float(alpha));
  return c;
}

// The category axis needs distinct labels; equal texts ("***" in privacy mode, two ticks that
// round alike) are told apart by invisible zero-width spaces.
QString distinct(const QString& label, QStringList& used) {
  QString out = label;
  while (used.contains(out)) out += QChar(0x200B);
  used << out;
  return out;
}

QString visible(QString label) { return label.remove(QChar(0x200B)); }

void styleAxis(QAbstractAxis* axis) {
  const auto& c = currentTheme().scheme;
  axis->setLabelsFont(axisFont());
  axis->setLabelsBrush(c.outline.isValid() ? c.outline : c.onSurface);
  axis->setLineVisible(false);
  axis->setGridLineVisible(false);
  axis->setMinorGridLineVisible(false);
}

QPixmap swatch(const QColor& color, qreal dpr) {
  QPixmap pm(QSize(12, 12) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawRoundedRect(QRectF(0, 0, 12, 12), 3, 3);
  return pm;
}

QWidget* legendEntry(const LegendEntry& e, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* box = new QLabel(w);
  box->setPixmap(swatch(e.color, w->devicePixelRatioF()));
  row->addWidget(box);
  auto* text = new QLabel(e.label, w);
  text->setTextFormat(Qt::PlainText);
  text->setProperty("role", "bodySmall");
  text->setObjectName(QStringLiteral("legendLabel"));
  row->addWidget(text);
  row->addStretch(1);
  return w;
}

}  // namespace

// ---- palette and legend ----

std::array<QColor, 8> ChartPalette::of(bool dark) {
  static const std::array<QRgb, 8> light = {0xFF2A78D6, 0xFFEB6834, 0xFF1BAF7A, 0xFFEDA100,
                                            0xFFE87BA4, 0xFF008300, 0xFF4A3AA7, 0xFFE34948};
  static const std::array<QRgb, 8> night = {0xFF3987E5, 0xFFD95926, 0xFF199E70, 0xFFC98500,
                                            0xFFD55181, 0xFF008300, 0xFF9085E9, 0xFFE66767};
  std::array<QColor, 8> out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = QColor::fromRgba(dark ? night[i] : light[i]);
  return out;
}

std::array<QColor, 8> ChartPalette::current() { return of(currentTheme().scheme.dark); }

QColor ChartPalette::at(int index) { return current()[std::size_t(((index % 8) + 8) % 8)]; }

ChartLegend::ChartLegend(const std::vector<LegendEntry>& entries, QWidget* parent, bool column) : QWidget(parent) {
  setObjectName(QStringLiteral("chartLegend"));
  QLayout* layout = column ? static_cast<QLayout*>(new QVBoxLayout(this)) : new FlowLayout(this, 16, 6);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  for (const auto& e : entries) {
    layout->addWidget(legendEntry(e, this));
    labels_ << e.label;
  }
}

QString bottomAxisLabel(const QString& label) { return label.mid(2); }

std::vector<double> valueAxisTicks(double lo, double hi) {
  lo = std::min(lo, 0.0);
  hi = std::max(hi, 0.0);
  if (hi - lo <= 0) hi = lo + 1;
  // Whole units at least, so the labels (whole units) differ from tick to tick.
  const double raw = std::max(1.0, (hi - lo) / 5);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw - 1e-9) {
      step = m * power;
      break;
    }
  const long long first = static_cast<long long>(std::floor(lo / step + 1e-9));
  const long long last = static_cast<long long>(std::ceil(hi / step - 1e-9));
  std::vector<double> ticks;
  for (long long k = first; k <= last; ++k) ticks.push_back(double(k) * step);
  if (ticks.size() < 2) ticks.push_back(ticks.back() + step);
  return ticks;
}

// ---- the shared chart ----

namespace {

// The chart kit's view without its own legend, background, border or rounded corners: the card
// around it and our legends do that.
QChartView* chartView(const QMargins& margins, QWidget* parent) {
  auto* chart = new QChart;
  chart->legend()->hide();
  chart->setBackgroundVisible(false);
  chart->setPlotAreaBackgroundVisible(false);
  chart->setBackgroundRoundness(0);
  chart->setMargins(margins);
  chart->layout()->setContentsMargins(0, 0, 0, 0);
  auto* view = new QChartView(chart, parent);
  view->setObjectName(QStringLiteral("chartView"));
  view->setProperty("role", "chartView");
  view->setRenderHint(QPainter::Antialiasing);
  view->setFrameShape(QFrame::NoFrame);
  view->viewport()->setAutoFillBackground(false);
  view->setMouseTracking(true);
  return view;
}

}  // namespace

ReportChart::ReportChart(QWidget* parent) : QWidget(parent), view_(chartView(QMargins(0, 8, 8, 0), this)) {}

QChart* ReportChart::chart() const { return view_->chart(); }

void ReportChart::place(QWidget* legend) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  if (legend) col->addWidget(legend);
  col->addWidget(view_, 1);
}

void ReportChart::setAxes(const std::vector<int64_t>& amounts, const QStringList& labels, int interval, bool onValues) {
  double lo = 0, hi = 0;
  for (int64_t a : amounts) {
    lo = std::min(lo, double(a) / 100);
    hi = std::max(hi, double(a) / 100);
  }
  const auto ticks = valueAxisTicks(lo, hi);
  const auto& c = currentTheme().scheme;
  left_ = new QCategoryAxis(this);
  styleAxis(left_);
  left_->setGridLineVisible(true);
  left_->setGridLinePen(QPen(withAlpha(c.outlineVariant.isValid() ? c.outlineVariant : c.onSurface, 0.5), 1));
  left_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  left_->setRange(ticks.front(), ticks.back());
  left_->setStartValue(ticks.front());
  QStringList used;
  for (double t : ticks) left_->append(distinct(qs(shortAmountLabel(std::llround(t * 100))), used), t);
  chart()->addAxis(left_, Qt::AlignLeft);

  const int n = int(labels.size());
  if (!onValues) {
    auto* axis = new QBarCategoryAxis(this);
    QStringList shown;
    for (const QString& l : labels) shown << bottomAxisLabel(l);
    axis->append(shown);
    bottom_ = axis;
  } else {
    auto* axis = new QCategoryAxis(this);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setRange(-0.5, n - 0.5);
    axis->setStartValue(-0.5);
    QStringList labelsUsed;
    for (int i = 0; i < n; i += std::max(1, interval))
      axis->append(distinct(bottomAxisLabel(labels[i]), labelsUsed), i);
    bottom_ = axis;
  }
  styleAxis(bottom_);
  chart()->addAxis(bottom_, Qt::AlignBottom);
  // The reserved room of the axes' labels.
  left_->setTruncateLabels(false);
  view_->setMinimumHeight(120);
}

QStringList ReportChart::leftLabels() const {
  QStringList out;
  if (left_)
    for (const QString& l : left_->categoriesLabels()) out << visible(l);
  return out;
}

QStringList ReportChart::bottomLabels() const {
  QStringList out;
  if (auto* bars = qobject_cast<QBarCategoryAxis*>(bottom_)) return bars->categories();
  if (auto* cats = qobject_cast<QCategoryAxis*>(bottom_))
    for (const QString& l : cats->categoriesLabels()) out << visible(l);
  return out;
}

void ReportChart::hover(bool on, int index, int bar) {
  if (!on) {
    shown_.clear();
    QToolTip::hideText();
    return;
  }
  shown_ = tooltipAt(index, bar);
  QToolTip::showText(QCursor::pos(), shown_, view_);
}

// ---- bars ----

namespace {

// Keeps the bars at their width in pixels whatever the plot's width: the chart kit sizes a
// group as a fraction of its category.
void keepBarWidth(QChart* chart, QBarSeries* series, int categories, double groupPixels) {
  QObject::connect(chart, &QChart::plotAreaChanged, series, [series, categories, groupPixels](const QRectF& area) {
    if (categories <= 0 || area.width() <= 0) return;
    const double category = area.width() / categories;
    // The asked pixels also when the categories are few and wide (a bar of 12 stays 12).
    series->setBarWidth(std::clamp(groupPixels / category, 0.001, 0.8));
  });
}

QBarSet* barSet(const QString& label, const std::vector<int64_t>& amounts, const QColor& color, QObject* parent) {
  auto* set = new QBarSet(label, parent);
  for (int64_t a : amounts) set->append(double(a) / 100);
  set->setColor(color);
  set->setBorderColor(color);
  set->setPen(Qt::NoPen);
  return set;
}

}  // namespace

IncomeExpenseBars::IncomeExpenseBars(const QStringList& months, const std::vector<int64_t>& income,
                                     const std::vector<int64_t>& expense, QWidget* parent)
    : ReportChart(parent), months_(months), income_(income), expense_(expense) {
  setObjectName(QStringLiteral("incomeExpenseBars"));
  const QColor c1 = ChartPalette::at(0), c2 = ChartPalette::at(1);
  auto* series = new QBarSeries(this);
  series->append(barSet(QStringLiteral("收入"), income_, c1, series));
  series->append(barSet(QStringLiteral("支出"), expense_, c2, series));
  chart()->addSeries(series);
  std::vector<int64_t> all = income_;
  all.insert(all.end(), expense_.begin(), expense_.end());
  setAxes(all, months_, 1, false);
  series->attachAxis(left_);
  series->attachAxis(bottom_);
  keepBarWidth(chart(), series, int(months_.size()), 22);
  connect(series, &QBarSeries::hovered, this,
          [this, series](bool on, int index, QBarSet* set) { hover(on, index, series->barSets().indexOf(set)); });
  place(new ChartLegend({{QStringLiteral("收入"), c1}, {QStringLiteral("支出"), c2}}, this));
}

QString IncomeExpenseBars::tooltipAt(int index, int bar) const {
  if (index < 0 || index >= int(months_.size())) return {};
  const bool income = bar == 0;
  return months_[index] + QStringLiteral(" ") + (income ? QStringLiteral("收入") : QStringLiteral("支出")) +
         QStringLiteral("\n") + money(income ? income_[std::size_t(index)] : expense_[std::size_t(index)]);
}

SurplusBars::SurplusBars(const QStringList& labels, const std::vector<int64_t>& amounts, const QString& title,
                         QWidget* parent)
    : ReportChart(parent), labels_(labels), amounts_(amounts), title_(title) {
  setObjectName(QStringLiteral("surplusBars"));
  const QColor c1 = ChartPalette::at(0);
  auto* series = new QBarSeries(this);
  series->append(barSet(QStringLiteral("结余"), amounts_, c1, series));
  chart()->addSeries(series);
  setAxes(amounts_, labels_, 1, false);
  series->attachAxis(left_);
  series->attachAxis(bottom_);
  keepBarWidth(chart(), series, int(labels_.size()), 12);
  connect(series, &QBarSeries::hovered, this, [this](bool on, int index, QBarSet*) { hover(on, index, 0); });
  place(new ChartLegend({{QStringLiteral("结余"), c1}}, this));
}

QString SurplusBars::tooltipAt(int index, int) const {
  if (index < 0 || index >= int(labels_.size())) return {};
  return labels_[index] + QStringLiteral(" ") + title_ + QStringLiteral("\n") + money(amounts_[std::size_t(index)]);
}

// ---- line ----

MonthlyLine::MonthlyLine(const QStringList& labels, const std::vector<int64_t>& amounts, const QString& title,
                         int labelInterval, bool showDots, QWidget* parent)
    : ReportChart(parent), labels_(labels), amounts_(amounts), title_(title), dots_(showDots) {
  setObjectName(QStringLiteral("monthlyLine"));
  const QColor c1 = ChartPalette::at(0);
  auto* line = new QLineSeries(this);
  auto* upper = new QLineSeries(this);
  for (std::size_t i = 0; i < amounts_.size(); ++i) {
    line->append(double(i), double(amounts_[i]) / 100);
    upper->append(double(i), double(amounts_[i]) / 100);
  }
  auto* area = new QAreaSeries(upper);
  area->setParent(this);
  area->setPen(Qt::NoPen);
  area->setBrush(withAlpha(c1, 0.08));
  chart()->addSeries(area);
  line->setPen(QPen(c1, 2));
  chart()->addSeries(line);
  QScatterSeries* points = nullptr;
  if (dots_) {
    points = new QScatterSeries(this);
    points->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    points->setMarkerSize(8);
    points->setColor(c1);
    points->setBorderColor(currentTheme().scheme.surface);
    points->setPen(QPen(currentTheme().scheme.surface, 2));
    points->append(line->points());
    chart()->addSeries(points);
  }
  setAxes(amounts_, labels_, labelInterval, true);
  for (QAbstractSeries* s : std::initializer_list<QAbstractSeries*>{area, line, points}) {
    if (!s) continue;
    s->attachAxis(left_);
    s->attachAxis(bottom_);
  }
  auto onHover = [this](const QPointF& p, bool on) { hover(on, int(std::lround(p.x())), 0); };
  connect(line, &QLineSeries::hovered, this, onHover);
  if (points) connect(points, &QScatterSeries::hovered, this, onHover);
  place(nullptr);
}

QString MonthlyLine::tooltipAt(int index, int) const {
  if (index < 0 || index >= int(labels_.size())) return {};
  return labels_[index] + QStringLiteral(" ") + title_ + QStringLiteral("\n") + money(amounts_[std::size_t(index)]);
}

// ---- donut ----

ShareDonut::ShareDonut(const std::vector<std::pair<std::string, int64_t>>& items, QWidget* parent)
    : ShareDonut(items, donutPercents(items), parent) {}

ShareDonut::ShareDonut(const std::vector<std::pair<std::string, int64_t>>& items, const std::vector<std::string>& percents,
                       QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("shareDonut"));
  view_ = chartView(QMargins(0, 0, 0, 0), this);
  QChart* chart = view_->chart();
  auto* series = new QPieSeries(chart);
  // Sections 48 thick around a hole of 56: the hole is 56/104 of the whole.
  series->setHoleSize(56.0 / 104.0);
  series->setPieSize(0.95);
  std::vector<LegendEntry> entries;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const QColor color = ChartPalette::at(int(i));
    auto* slice = series->append(qs(items[i].first), double(items[i].second) / 100);
    slice->setColor(color);
    // 2 of space between sections, in the colour of what lies behind.
    slice->setBorderColor(currentTheme().scheme.surfaceContainerLow);
    slice->setBorderWidth(2);
    slice->setLabelVisible(false);
    sliceLabels_ << qs(items[i].first);
    const QString percent = i < percents.size() ? qs(percents[i]) : QString();
    entries.push_back({qs(items[i].first) + QStringLiteral("  ") + percent, color});
  }
  chart->addSeries(series);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  row->addWidget(view_, 1);
  auto* column = new QWidget(this);
  column->setFixedWidth(220);
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  col->addStretch(1);
  legend_ = new ChartLegend(entries, column, /*column=*/true);
  col->addWidget(legend_);
  col->addStretch(1);
  row->addWidget(column);
}

int ShareDonut::sliceCount() const { return int(sliceLabels_.size()); }

QStringList ShareDonut::legendLabels() const { return legend_->labels(); }

}  // namespace vellumar
