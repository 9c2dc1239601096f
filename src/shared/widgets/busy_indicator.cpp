/*
 * Draws a 270-degree arc that turns while the widget is shown. A 30 ms timer, run only between
 * show and hide, advances the angle by 12 degrees and repaints, so one full turn is 30 steps, or
 * 900 ms.
 */
#include "shared/widgets/busy_indicator.h"

#include <QPainter>

#include "shared/theme/app_theme.h"

namespace vellumar {

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) {
  setFixedSize(40, 40);
  timer_.setInterval(30);
  connect(&timer_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + 12) % 360;
    update();
  });
}

void BusyIndicator::showEvent(QShowEvent*) { timer_.start(); }
void BusyIndicator::hideEvent(QHideEvent*) { timer_.stop(); }

void BusyIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(currentTheme().scheme.primary, 4, Qt::SolidLine, Qt::RoundCap);
  p.setPen(pen);
  const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
  // QPainter takes arc angles in sixteenths of a degree, and a negative start angle makes the arc
  // turn clockwise.
  p.drawArc(box, -angle_ * 16, 270 * 16);
}

}  // namespace vellumar
