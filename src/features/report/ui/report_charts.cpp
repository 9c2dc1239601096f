/*
 * Builds the report charts on Qt Charts: bars of income against expense, bars of a single series,
 * a monthly line with a shaded area and optional dots, and a donut beside a legend column.
 * ReportChart is the shared base. Its setAxes builds a value axis of round ticks and a category
 * axis, fitBottomLabels thins the bottom labels to fit the plot's width, and place lays out the
 * legend and the view, or an error message in their stead. An event filter on the view's viewport
 * moves a tooltip label using each chart's touchedAt, pointPosition, tipBelow and tooltipAt. The
 * constructors run series, setAxes, attaching the axes, place and colourWith in that order, and
 * vellumar_chart_kit exports the four constructors.
 */
#include "features/report/ui/report_charts.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPieSeries>
#include <QPieSlice>
#include <QScatterSeries>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/money/minor_units.h"
#include "core/money/money.h"
#include "features/report/domain/chart_values.h"
#include "features/report/ui/chart_kit.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

namespace {

// The same pixel size styles the axis labels and measures them in fitBottomLabels and
// showBottomLabels, so the fitting matches what is drawn.
constexpr int kAxisFontPixels = 12;

QFont axisFont() {
  QFont f;
  f.setPixelSize(kAxisFontPixels);
  return f;
}

// Has no sign flag. A tooltip shows the amount as Money::format gives it by default.
QString money(int64_t minor) { return qs(Money::format(minor)); }

QColor withAlpha(QColor c, double alpha) {
  // The colour is taken by value, so the caller's colour is left unchanged.
  c.setAlphaF(float(alpha));
  return c;
}

// The category axis needs distinct labels; equal texts ("***" in privacy mode, two ticks that
// round alike) are told apart by invisible zero-width spaces.
QString distinct(const QString& label, QStringList& used) {
  // Each repeat gets one more zero-width space. Three "***" labels become "***", "***" plus one
  // space and "***" plus two, and each result is added to `used`.
  QString out = label;
  while (used.contains(out)) out += QChar(0x200B);
  used << out;
  return out;
}

// Strips the zero-width spaces again, for anything that reads the labels back.
QString visible(QString label) { return label.remove(QChar(0x200B)); }

// The axes' labels and grid lines in the theme in force.
QColor axisLabelColor() {
  const auto& c = currentTheme().scheme;
  // Falls back to onSurface when the theme leaves outline unset.
  return c.outline.isValid() ? c.outline : c.onSurface;
}
QPen gridPen() {
  const auto& c = currentTheme().scheme;
  // The grid uses outlineVariant, or else onSurface, at half opacity with a 1-pixel pen.
  return QPen(withAlpha(c.outlineVariant.isValid() ? c.outlineVariant : c.onSurface, 0.5), 1);
}

void styleAxis(QAbstractAxis* axis) {
  axis->setLabelsFont(axisFont());
  axis->setLabelsBrush(axisLabelColor());
  axis->setLineVisible(false);
  axis->setGridLineVisible(false);
  // Every axis line and grid is turned off here. setAxes turns the value axis's grid back on with
  // gridPen.
  axis->setMinorGridLineVisible(false);
}

QPixmap swatch(const QColor& color, qreal dpr) {
  // The pixmap has 12 × dpr device pixels but paints in 12 logical units, so the swatch stays
  // sharp on high-density screens.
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
  // The swatch is named so that ChartLegend can find it and recolour it later.
  box->setObjectName(QStringLiteral("legendSwatch"));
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
  // Eight colours for each theme. at() wraps any index into them.
  static const std::array<QRgb, 8> light = {0xFF2A78D6, 0xFFEB6834, 0xFF1BAF7A, 0xFFEDA100,
                                            0xFFE87BA4, 0xFF008300, 0xFF4A3AA7, 0xFFE34948};
  static const std::array<QRgb, 8> night = {0xFF3987E5, 0xFFD95926, 0xFF199E70, 0xFFC98500,
                                            0xFFD55181, 0xFF008300, 0xFF9085E9, 0xFFE66767};
  std::array<QColor, 8> out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = QColor::fromRgba(dark ? night[i] : light[i]);
  return out;
}

std::array<QColor, 8> ChartPalette::current() { return of(currentTheme().scheme.dark); }

// The double modulo also maps negative indexes: −1 gives 7, and 9 gives 1.
QColor ChartPalette::at(int index) { return current()[std::size_t(((index % 8) + 8) % 8)]; }

ChartLegend::ChartLegend(const std::vector<LegendEntry>& entries, QWidget* parent, bool column) : QWidget(parent) {
  setObjectName(QStringLiteral("chartLegend"));
  // A column legend stacks its entries. Otherwise the entries flow and wrap, with 16 of spacing
  // between items and 6 between lines.
  QLayout* layout = column ? static_cast<QLayout*>(new QVBoxLayout(this)) : new FlowLayout(this, 16, 6);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  for (const auto& e : entries) {
    QWidget* entry = legendEntry(e, this);
    layout->addWidget(entry);
    // swatches_ and labels_ keep the entries' order, so setColors can match colours to entries by
    // index.
    swatches_.push_back(entry->findChild<QLabel*>(QStringLiteral("legendSwatch")));
    labels_ << e.label;
  }
}

void ChartLegend::setColors(const std::vector<QColor>& colors) {
  // Extra colours, or extra swatches, are ignored, and whatever has no colour keeps its old
  // swatch.
  for (std::size_t i = 0; i < colors.size() && i < swatches_.size(); ++i)
    swatches_[i]->setPixmap(swatch(colors[i], swatches_[i]->devicePixelRatioF()));
}

// Drops the first two characters; for example "2025-03" becomes "25-03".
QString bottomAxisLabel(const QString& label) { return label.mid(2); }

std::vector<double> valueAxisTicks(double lo, double hi) {
  // The range always includes zero, so bars grow from a zero line.
  lo = std::min(lo, 0.0);
  hi = std::max(hi, 0.0);
  // When every value is zero, the range becomes 0..1: raw is 1, the step is 1, and the ticks are 0
  // and 1.
  if (hi - lo <= 0) hi = lo + 1;
  // Whole units at least, so the labels (whole units) differ from tick to tick.
  const double raw = std::max(1.0, (hi - lo) / 5);
  // The step is the first of 1, 2, 5 or 10 times a power of ten that reaches raw. For 0..1234, raw
  // is 246.8 and the power is 100; 100 and 200 are too small, so the step is 500 and the ticks are
  // 0, 500, 1000 and 1500.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw - 1e-9) {
      step = m * power;
      break;
    }
  // The 1e-9 keeps a value that already lies on a tick from adding one more step through
  // floating-point error.
  const long long first = static_cast<long long>(std::floor(lo / step + 1e-9));
  const long long last = static_cast<long long>(std::ceil(hi / step - 1e-9));
  std::vector<double> ticks;
  for (long long k = first; k <= last; ++k) ticks.push_back(double(k) * step);
  // Ensures at least two ticks, so the axis always has a range.
  if (ticks.size() < 2) ticks.push_back(ticks.back() + step);
  return ticks;
}

// ---- the shared chart ----

namespace {

// The chart kit's view without its own legend, background, border or rounded corners: the card
// around it and our legends do that.
QChartView* chartView(const QMargins& margins, QWidget* parent) {
  // The chart is created here without a parent and handed to the view.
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
  // Mouse tracking lets the tooltip follow the pointer without a button being held down.
  view->setMouseTracking(true);
  // A picture, not a control: no Tab stop (the table beside it holds its figures).
  view->setFocusPolicy(Qt::NoFocus);
  return view;
}

}  // namespace

// The top and right margins of 8 leave room for the topmost label and for the last bottom label.
// The viewport's events go through eventFilter for the tooltip.
ReportChart::ReportChart(QWidget* parent) : QWidget(parent), view_(chartView(QMargins(0, 8, 8, 0), this)) {
  view_->viewport()->setMouseTracking(true);
  view_->viewport()->installEventFilter(this);
}

QChart* ReportChart::chart() const { return view_->chart(); }

// Must run after setAxes, because it reads axisOutOfRange_. It also creates the widget's layout,
// so it is called only once.
void ReportChart::place(QWidget* legend) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  // If any tick lies beyond the range of minor units, the chart, and any legend, are hidden, a
  // centred error text takes their place, and the failure is logged.
  if (axisOutOfRange_) {
    if (legend) legend->hide();
    view_->hide();
    auto* error = new QLabel(QStringLiteral("出错了：") + QString::fromUtf8(kAmountOutOfRange), this);
    error->setObjectName(QStringLiteral("chartError"));
    error->setAlignment(Qt::AlignCenter);
    error->setWordWrap(true);
    error->setTextFormat(Qt::PlainText);
    col->addWidget(error, 1);
    logScreenFailure(this, QString::fromUtf8(kAmountOutOfRange));
    return;
  }
  // Without a legend, as for the line, the view fills the whole widget.
  if (legend) col->addWidget(legend);
  col->addWidget(view_, 1);
}

void ReportChart::setAxes(const std::vector<int64_t>& amounts, const QStringList& labels, int interval, bool onValues) {
  double lo = 0, hi = 0;
  for (int64_t a : amounts) {
    // Amounts arrive in minor units and are plotted as units, divided by 100.
    lo = std::min(lo, double(a) / 100);
    hi = std::max(hi, double(a) / 100);
  }
  const auto ticks = valueAxisTicks(lo, hi);
  // Round steps past the values can leave the range of minor units (sums near the int64 limit):
  // such an axis has no labels to give, so the chart shows the error in its place, as a screen
  // shows a failed figure, instead of labels of wrapped numbers.
  axisOutOfRange_ = std::any_of(ticks.begin(), ticks.end(),
                                [](double t) { return !(std::fabs(t * 100) < 0x1p63); });
  // A category axis with labels on values puts each tick's label exactly at its value, from the
  // first tick to the last.
  left_ = new QCategoryAxis(this);
  styleAxis(left_);
  left_->setGridLineVisible(true);
  left_->setGridLinePen(gridPen());
  left_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  left_->setRange(ticks.front(), ticks.back());
  left_->setStartValue(ticks.front());
  QStringList used;
  if (!axisOutOfRange_)
    for (double t : ticks) left_->append(distinct(qs(shortAmountLabel(std::llround(t * 100))), used), t);
  chart()->addAxis(left_, Qt::AlignLeft);

  const int n = int(labels.size());
  axisLabels_.clear();
  // axisLabels_ holds the shortened labels that fitBottomLabels measures and showBottomLabels
  // places.
  for (const QString& l : labels) axisLabels_ << bottomAxisLabel(l);
  // An interval below 1 is taken as 1, so every label is allowed.
  askedInterval_ = std::max(1, interval);
  // Bars use a bar category axis with one category per group. The line uses values from −0.5 to n
  // − 0.5, so with n = 12 point i sits in the middle of its slot.
  if (!onValues) {
    bottom_ = new QBarCategoryAxis(this);
  } else {
    auto* axis = new QCategoryAxis(this);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setRange(-0.5, n - 0.5);
    axis->setStartValue(-0.5);
    bottom_ = axis;
  }
  // The first labels use the asked interval. With no plot width known yet, the end-of-axis check
  // is skipped.
  showBottomLabels(askedInterval_, 0);
  styleAxis(bottom_);
  // Labels are spaced so they are whole, never cut short with "…".
  bottom_->setTruncateLabels(false);
  chart()->addAxis(bottom_, Qt::AlignBottom);
  // Each time the plot's size changes, the labels are fitted again.
  connect(chart(), &QChart::plotAreaChanged, this, [this](const QRectF& plot) { fitBottomLabels(plot.width()); });
  // The reserved room of the axes' labels.
  left_->setTruncateLabels(false);
  view_->setMinimumHeight(120);
}

// For a plot 600 wide with 12 labels, each point gets 50. If the widest label is 40, then 40 + 8 =
// 48 needs ceil(0.96) = 1, so every label shows; at 300 wide it needs ceil(1.92) = 2, so every
// other one shows.
void ReportChart::fitBottomLabels(double plotWidth) {
  const int n = int(axisLabels_.size());
  // Only a plot shown has its real width (a hidden one has a made-up size).
  if (n == 0 || plotWidth <= 0 || !view_->isVisible()) return;
  constexpr int kLabelGap = 8;
  const QFontMetrics metrics(axisFont());
  int widest = 0;
  for (const QString& l : axisLabels_) widest = std::max(widest, metrics.horizontalAdvance(l));
  const double pointWidth = plotWidth / n;
  // Never denser than the interval the caller asked for.
  const int step = std::max(askedInterval_, int(std::ceil((widest + kLabelGap) / pointWidth)));
  showBottomLabels(step, pointWidth);
}

void ReportChart::showBottomLabels(int step, double pointWidth) {
  const int n = int(axisLabels_.size());
  // The last label shown, centred on its point, must end inside the chart (its right margin).
  int last = n == 0 ? -1 : (n - 1) / step * step;
  if (pointWidth > 0 && last > 0) {
    const QFontMetrics metrics(axisFont());
    // The room right of the last point's centre runs to the plot's end, n − 0.5 − last slots, plus
    // the chart's right margin. If half the label's width does not fit, the label is dropped by
    // one step.
    const double roomRight = (n - 0.5 - last) * pointWidth + chart()->margins().right();
    if (metrics.horizontalAdvance(axisLabels_[last]) / 2.0 > roomRight) last -= step;
  }
  // If step and end are unchanged, the axis is left alone. This avoids rebuilding the labels on
  // every resize.
  if (step == shownStep_ && last == shownLast_) return;
  shownStep_ = step;
  shownLast_ = last;
  QStringList used;
  if (auto* bars = qobject_cast<QBarCategoryAxis*>(bottom_)) {
    // A bar axis names every group: those between the labels read blank.
    QStringList shown;
    // A bar axis needs one category for each group, so the groups between labels get empty names,
    // kept distinct with zero-width spaces.
    for (int i = 0; i < n; ++i) shown << distinct(i % step == 0 && i <= last ? axisLabels_[i] : QString(), used);
    bars->setCategories(shown);
  } else if (auto* values = qobject_cast<QCategoryAxis*>(bottom_)) {
    // The values axis is emptied and refilled with one label every `step` points, up to `last`.
    for (const QString& l : values->categoriesLabels()) values->remove(l);
    for (int i = 0; i <= last; i += step) values->append(distinct(axisLabels_[i], used), i);
  }
}

QStringList ReportChart::leftLabels() const {
  QStringList out;
  // Returns an empty list before setAxes has built the value axis.
  if (left_)
    for (const QString& l : left_->categoriesLabels()) out << visible(l);
  return out;
}

QStringList ReportChart::bottomLabels() const {
  QStringList all;
  if (auto* bars = qobject_cast<QBarCategoryAxis*>(bottom_)) all = bars->categories();
  if (auto* cats = qobject_cast<QCategoryAxis*>(bottom_)) all = cats->categoriesLabels();
  QStringList out;
  for (const QString& l : all)
    if (!visible(l).isEmpty()) out << visible(l);
  return out;
}

QPointF ReportChart::toViewport(QPointF value) const {
  // Without a mapped series there is no mapping, so the result is the null point, which
  // showTooltip treats as no anchor.
  if (!mapped_) return {};
  // Maps a chart value through mapped_ to a chart position, then to the scene and then to the
  // viewport's pixels.
  return view_->mapFromScene(chart()->mapToScene(chart()->mapToPosition(value, mapped_)));
}

QRectF ReportChart::plotInViewport() const {
  return view_->mapFromScene(chart()->mapToScene(chart()->plotArea())).boundingRect();
}

void ReportChart::colourWith(std::function<void()> colour) {
  // The function is stored for palette changes and also runs once now, so the chart has its
  // colours from the start.
  colour_ = std::move(colour);
  colour_();
}

void ReportChart::colourAxes() {
  for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(left_), bottom_})
    if (axis) axis->setLabelsBrush(axisLabelColor());
  // Only the value axis has a grid to recolour.
  if (left_) left_->setGridLinePen(gridPen());
}

void ReportChart::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Only a palette change, such as a switch of theme, recolours anything: the axes first, then the
  // series through colour_.
  if (event->type() != QEvent::PaletteChange) return;
  colourAxes();
  if (colour_) colour_();
}

// Returns an empty string unless the tooltip exists and is visible.
QString ReportChart::shownTooltip() const { return tip_ && tip_->isVisible() ? tip_->text() : QString(); }

bool ReportChart::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_->viewport()) {
    if (event->type() == QEvent::MouseMove) {
      // bar stays 0 for charts with one series; index is set only on a hit.
      int index = -1, bar = 0;
      if (touchedAt(static_cast<QMouseEvent*>(event)->position(), &index, &bar))
        showTooltip(index, bar);
      else
        hideTooltip();
    } else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide) {
      hideTooltip();
    }
  }
  // The event is always passed on, so the chart view still receives the mouse.
  return QWidget::eventFilter(watched, event);
}

void ReportChart::showTooltip(int index, int bar) {
  const QString text = tooltipAt(index, bar);
  const QPoint anchor = pointPosition(index, bar);
  // Hides the tooltip when there is no text or no position for the point.
  if (text.isEmpty() || anchor.isNull()) {
    hideTooltip();
    return;
  }
  if (!tip_) {
    // A label of our own over the plot: the platform's tooltip is taken back by the chart view's
    // own tooltip handling a moment after it shows, and could not be styled apart.
    tip_ = new QLabel(view_->viewport());
    tip_->setObjectName(QStringLiteral("chartTooltip"));
    tip_->setProperty("role", "chartTooltip");
    tip_->setTextFormat(Qt::PlainText);
    tip_->setAlignment(Qt::AlignCenter);
    // The label lets the mouse through, so it never takes the hover away from the viewport under
    // it.
    tip_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  tip_->setText(text);
  tip_->adjustSize();
  const QSize size = tip_->size();
  // The part of the plot a person sees: on a short window the chart scrolls with its page, and a
  // box placed in the part scrolled away would not show at all.
  const QRect whole = view_->viewport()->rect();
  // Only the part of the viewport on screen counts. If none of it is, the whole viewport is used.
  const QRect seen = view_->viewport()->visibleRegion().boundingRect() & whole;
  const QRect room = seen.isEmpty() ? whole : seen;
  constexpr int kGap = 8;
  // Above the point, below a negative bar; on the other side when that side has no room.
  const bool below = index >= 0 && tipBelow(index, bar);
  int y = below ? anchor.y() + kGap : anchor.y() - kGap - size.height();
  // If there is no room above, it goes below. If there is no room below either, it goes back
  // above, but never higher than the top of the visible part.
  if (y < room.top()) y = anchor.y() + kGap;
  if (y + size.height() > room.bottom()) y = std::max(room.top(), anchor.y() - kGap - size.height());
  // The tooltip is centred on the point and clamped into the visible part. The max() keeps the
  // clamp's bounds in order when the tooltip is wider than that part.
  const int x = std::clamp(anchor.x() - size.width() / 2, room.left(), std::max(room.left(), room.right() - size.width()));
  tip_->move(x, y);
  tip_->show();
  // Raised so the tooltip draws above the chart's items.
  tip_->raise();
}

void ReportChart::hideTooltip() {
  if (tip_) tip_->hide();
}

// ---- bars ----

namespace {

// Keeps the bars at their width in pixels whatever the plot's width: the chart kit sizes a
// group as a fraction of its category.
void keepBarWidth(QChart* chart, QBarSeries* series, int categories, double groupPixels) {
  QObject::connect(chart, &QChart::plotAreaChanged, series, [series, categories, groupPixels](const QRectF& area) {
    // Before the plot has a width, or when there are no categories, nothing is set.
    if (categories <= 0 || area.width() <= 0) return;
    const double category = area.width() / categories;
    // The asked pixels also when the categories are few and wide (a bar of 12 stays 12).
    series->setBarWidth(std::clamp(groupPixels / category, 0.001, 0.8));
  });
}

// The horizontal extent, in chart values, of bar `bar` of the group at category `index`: the
// chart kit splits the group's width evenly among the sets, left to right.
std::pair<double, double> barSpan(const QBarSeries* series, int index, int bar) {
  // For example, with a bar width of 0.44 and two sets, each bar is 0.22 wide. Bar 1 of group 3
  // starts at 3 − 0.22 + 0.22 = 3.0 and spans 3.0 to 3.22.
  const double group = series->barWidth();
  const double each = group / std::max<qsizetype>(1, series->count());
  const double left = index - group / 2 + bar * each;
  return {left, left + each};
}

// The bar under the pointer: its column (a few pixels wider, so a narrow bar is easy to reach)
// anywhere in the plot's height.
bool touchedBar(const QBarSeries* series, int categories, QPointF pos, const QRectF& plot,
                const std::function<QPointF(QPointF)>& toViewport, int* index, int* bar) {
  constexpr double kReach = 4;
  // The pointer must be within the plot's height, give or take 4 pixels.
  if (pos.y() < plot.top() - kReach || pos.y() > plot.bottom() + kReach) return false;
  for (int i = 0; i < categories; ++i)
    for (int b = 0; b < series->count(); ++b) {
      const auto [l, r] = barSpan(series, i, b);
      const double x0 = toViewport({l, 0}).x(), x1 = toViewport({r, 0}).x();
      // The ends are compared with min and max so the direction of the mapping does not matter.
      // The first bar that matches is taken.
      if (pos.x() >= std::min(x0, x1) - kReach && pos.x() <= std::max(x0, x1) + kReach) {
        *index = i;
        *bar = b;
        return true;
      }
    }
  return false;
}

QPoint barEnd(const QBarSeries* series, int index, int bar, int64_t amount,
              const std::function<QPointF(QPointF)>& toViewport) {
  const auto [l, r] = barSpan(series, index, bar);
  // The tooltip's anchor is the middle of the bar's width, at the height of its amount.
  return toViewport({(l + r) / 2, double(amount) / 100}).toPoint();
}

QBarSet* barSet(const QString& label, const std::vector<int64_t>& amounts, QObject* parent) {
  auto* set = new QBarSet(label, parent);
  // Plotted in units: minor units divided by 100. Without a pen, bars have no outline.
  for (int64_t a : amounts) set->append(double(a) / 100);
  set->setPen(Qt::NoPen);
  return set;
}

// Each set of the series in the chart colour of its place, and the legend's swatches with them.
void colourBars(QBarSeries* series, ChartLegend* legend) {
  std::vector<QColor> colors;
  for (QBarSet* set : series->barSets()) {
    // Colours go by set order: the first set gets palette colour 0, the second colour 1.
    const QColor color = ChartPalette::at(int(colors.size()));
    set->setColor(color);
    set->setBorderColor(color);
    colors.push_back(color);
  }
  legend->setColors(colors);
}

}  // namespace

IncomeExpenseBars::IncomeExpenseBars(const QStringList& months, const std::vector<int64_t>& income,
                                     const std::vector<int64_t>& expense, QWidget* parent)
    : ReportChart(parent), months_(months), income_(income), expense_(expense) {
  setObjectName(QStringLiteral("incomeExpenseBars"));
  auto* series = new QBarSeries(this);
  series->append(barSet(QStringLiteral("收入"), income_, series));
  series->append(barSet(QStringLiteral("支出"), expense_, series));
  chart()->addSeries(series);
  // Income and expense are measured together, so both sets share one value scale.
  std::vector<int64_t> all = income_;
  all.insert(all.end(), expense_.begin(), expense_.end());
  setAxes(all, months_, 1, false);
  // The axes are attached only after setAxes has created them.
  series->attachAxis(left_);
  series->attachAxis(bottom_);
  // A group of both bars keeps 22 pixels across the months.
  keepBarWidth(chart(), series, int(months_.size()), 22);
  series_ = series;
  // Bar positions are mapped through this series.
  mapped_ = series;
  // The legend starts with default colours. colourWith recolours it together with the bars.
  auto* legend = new ChartLegend({{QStringLiteral("收入"), {}}, {QStringLiteral("支出"), {}}}, this);
  place(legend);
  colourWith([series, legend] { colourBars(series, legend); });
}

bool IncomeExpenseBars::touchedAt(QPointF pos, int* index, int* bar) const {
  return touchedBar(series_, int(months_.size()), pos, plotInViewport(), [this](QPointF v) { return toViewport(v); },
                    index, bar);
}

QPoint IncomeExpenseBars::pointPosition(int index, int bar) const {
  // Bar 0 is income and bar 1 is expense. Any other pair gives the null point, so no tooltip
  // shows.
  if (index < 0 || index >= int(months_.size()) || bar < 0 || bar > 1) return {};
  const auto& amounts = bar == 0 ? income_ : expense_;
  return barEnd(series_, index, bar, amounts[std::size_t(index)], [this](QPointF v) { return toViewport(v); });
}

bool IncomeExpenseBars::tipBelow(int index, int bar) const {
  const auto& amounts = bar == 0 ? income_ : expense_;
  // The tooltip goes below a negative amount, where the bar grows downward.
  return index >= 0 && index < int(amounts.size()) && amounts[std::size_t(index)] < 0;
}

QString IncomeExpenseBars::tooltipAt(int index, int bar) const {
  if (index < 0 || index >= int(months_.size())) return {};
  const bool income = bar == 0;
  // For example, the month, then "收入" or "支出", then the amount on a second line.
  return months_[index] + QStringLiteral(" ") + (income ? QStringLiteral("收入") : QStringLiteral("支出")) +
         QStringLiteral("\n") + money(income ? income_[std::size_t(index)] : expense_[std::size_t(index)]);
}

SurplusBars::SurplusBars(const QStringList& labels, const std::vector<int64_t>& amounts, const QString& title,
                         QWidget* parent)
    : ReportChart(parent), labels_(labels), amounts_(amounts), title_(title) {
  setObjectName(QStringLiteral("surplusBars"));
  auto* series = new QBarSeries(this);
  series->append(barSet(QStringLiteral("结余"), amounts_, series));
  chart()->addSeries(series);
  setAxes(amounts_, labels_, 1, false);
  series->attachAxis(left_);
  series->attachAxis(bottom_);
  // A single bar keeps a width of 12 pixels.
  keepBarWidth(chart(), series, int(labels_.size()), 12);
  series_ = series;
  mapped_ = series;
  auto* legend = new ChartLegend({{QStringLiteral("结余"), {}}}, this);
  place(legend);
  colourWith([series, legend] { colourBars(series, legend); });
}

bool SurplusBars::touchedAt(QPointF pos, int* index, int* bar) const {
  return touchedBar(series_, int(labels_.size()), pos, plotInViewport(), [this](QPointF v) { return toViewport(v); },
                    index, bar);
}

QPoint SurplusBars::pointPosition(int index, int bar) const {
  // This chart has a single set, so any bar other than 0 has no position.
  if (index < 0 || index >= int(labels_.size()) || bar != 0) return {};
  return barEnd(series_, index, 0, amounts_[std::size_t(index)], [this](QPointF v) { return toViewport(v); });
}

bool SurplusBars::tipBelow(int index, int) const {
  return index >= 0 && index < int(amounts_.size()) && amounts_[std::size_t(index)] < 0;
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
  // Both series get the same points. `line` draws the line, and `upper` is the top edge of the
  // shaded area.
  auto* line = new QLineSeries(this);
  auto* upper = new QLineSeries(this);
  for (std::size_t i = 0; i < amounts_.size(); ++i) {
    line->append(double(i), double(amounts_[i]) / 100);
    upper->append(double(i), double(amounts_[i]) / 100);
  }
  auto* area = new QAreaSeries(upper);
  area->setParent(this);
  area->setPen(Qt::NoPen);
  // The area is added before the line, so the line draws over its fill.
  chart()->addSeries(area);
  chart()->addSeries(line);
  QScatterSeries* points = nullptr;
  if (dots_) {
    points = new QScatterSeries(this);
    points->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    points->setMarkerSize(8);
    // The dots are placed on the same points as the line.
    points->append(line->points());
    chart()->addSeries(points);
  }
  setAxes(amounts_, labels_, labelInterval, true);
  // When dots are off, `points` is null and is skipped.
  for (QAbstractSeries* s : std::initializer_list<QAbstractSeries*>{area, line, points}) {
    if (!s) continue;
    s->attachAxis(left_);
    s->attachAxis(bottom_);
  }
  // The line maps values to positions for the tooltip and for the bottom labels' points.
  mapped_ = line;
  // The line has no legend of its own.
  place(nullptr);
  colourWith([area, line, points] {
    const QColor c1 = ChartPalette::at(0);
    // The fill is palette colour 0 at 8% opacity. The dots are ringed in the surface colour, so
    // they stand out from the line.
    area->setBrush(withAlpha(c1, 0.08));
    line->setPen(QPen(c1, 2));
    if (points) {
      points->setColor(c1);
      points->setBorderColor(currentTheme().scheme.surface);
      points->setPen(QPen(currentTheme().scheme.surface, 2));
    }
  });
}

// The point nearest the pointer by x, while the pointer is over the plot (or just beside it).
bool MonthlyLine::touchedAt(QPointF pos, int* index, int* bar) const {
  constexpr double kReach = 10;
  const int n = int(amounts_.size());
  // The pointer counts only over the plot, or within 10 pixels of it.
  if (n == 0 || !plotInViewport().adjusted(-kReach, -kReach, kReach, kReach).contains(pos)) return false;
  int best = -1;
  double bestDistance = 0;
  for (int i = 0; i < n; ++i) {
    // Distance is measured in pixels along x only. On a tie, the earlier point wins, since only a
    // strictly smaller distance replaces it.
    const double d = std::abs(toViewport({double(i), 0}).x() - pos.x());
    if (best < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  *index = best;
  *bar = 0;
  return true;
}

QPoint MonthlyLine::pointPosition(int index, int) const {
  if (index < 0 || index >= int(amounts_.size())) return {};
  // Where the tooltip anchors: the point itself, at its value in units.
  return toViewport({double(index), double(amounts_[std::size_t(index)]) / 100}).toPoint();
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
  // The pie takes 95% of the chart.
  series->setPieSize(0.95);
  std::vector<LegendEntry> entries;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Slices are in units. The legend entry is the name, two spaces and the percent; a missing
    // percent leaves just the name and the spaces.
    auto* slice = series->append(qs(items[i].first), double(items[i].second) / 100);
    slice->setBorderWidth(2);
    slice->setLabelVisible(false);
    sliceLabels_ << qs(items[i].first);
    const QString percent = i < percents.size() ? qs(percents[i]) : QString();
    entries.push_back({qs(items[i].first) + QStringLiteral("  ") + percent, {}});
  }
  chart->addSeries(series);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  row->addWidget(view_, 1);
  auto* column = new QWidget(this);
  // The legend column is 220 wide; the chart takes all the rest of the width.
  column->setFixedWidth(220);
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  col->addStretch(1);
  legend_ = new ChartLegend(entries, column, /*column=*/true);
  col->addWidget(legend_);
  col->addStretch(1);
  row->addWidget(column);
  // Colours are applied last, once legend_ exists, because colour() also sets the legend's
  // swatches.
  colour();
}

void ShareDonut::colour() {
  std::vector<QColor> colors;
  for (QAbstractSeries* s : view_->chart()->series())
    if (auto* pie = qobject_cast<QPieSeries*>(s))
      for (QPieSlice* slice : pie->slices()) {
        // Slice colours follow slice order, the same order as the legend entries.
        const QColor color = ChartPalette::at(int(colors.size()));
        slice->setColor(color);
        // 2 of space between sections, in the colour of what lies behind.
        slice->setBorderColor(currentTheme().scheme.surfaceContainerLow);
        colors.push_back(color);
      }
  legend_->setColors(colors);
}

void ShareDonut::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A switch of the theme: PaletteChange may come while the donut is being built, before its legend.
  if (event->type() == QEvent::PaletteChange && legend_) colour();
}

// Counts the slices from the names stored when they were added.
int ShareDonut::sliceCount() const { return int(sliceLabels_.size()); }

QStringList ShareDonut::legendLabels() const { return legend_->labels(); }

}  // namespace vellumar

// The charts' library's entry: the constructors the window's screens call (chart_kit.h).
extern "C" __attribute__((visibility("default"))) const vellumar::ChartKit* vellumar_chart_kit() {
  using namespace vellumar;
  // Built once, on the first call. The returned pointer stays valid for the life of the program,
  // and each constructor returns a new widget with no parent.
  static const ChartKit kit = {
      [](const QStringList& months, const std::vector<int64_t>& income,
         const std::vector<int64_t>& expense) -> QWidget* { return new IncomeExpenseBars(months, income, expense); },
      [](const QStringList& labels, const std::vector<int64_t>& amounts, const QString& title) -> QWidget* {
        return new SurplusBars(labels, amounts, title);
      },
      [](const QStringList& labels, const std::vector<int64_t>& amounts, const QString& title, int labelInterval,
         bool showDots) -> QWidget* { return new MonthlyLine(labels, amounts, title, labelInterval, showDots); },
      [](const std::vector<std::pair<std::string, int64_t>>& items,
         const std::vector<std::string>& percents) -> QWidget* { return new ShareDonut(items, percents); },
  };
  return &kit;
}
