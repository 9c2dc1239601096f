/*
 * Paints a QCheckBox as a switch: a left-aligned label and a rounded track with a knob, which
 * trackRect places at the widget's right edge. sizeHint reserves the label, a gap, the track and a
 * focus margin on each side. The whole widget is the click target. paintEvent reads the current
 * theme on each paint and lowers the alpha of every colour while disabled.
 */
#include "shared/widgets/switch_box.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

#include "shared/theme/app_theme.h"

namespace vellumar {

namespace {
constexpr int kTrackWidth = 40;
constexpr int kTrackHeight = 22;
constexpr int kGap = 12;
constexpr int kFocusPad = 3;  // room for the focus ring around the track
}  // namespace

SwitchBox::SwitchBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
  setProperty("role", "switch");
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

QSize SwitchBox::sizeHint() const {
  const QFontMetrics fm(font());
  const int textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text()) + kGap;
  // With a label 60 px wide and a font 17 px high the hint is 60 + 12 + 40 + 6 = 118 wide and
  // max(17, 22) + 6 = 28 high; without a label, 46 × 28.
  return {textWidth + kTrackWidth + 2 * kFocusPad, std::max(fm.height(), kTrackHeight) + 2 * kFocusPad};
}

// The minimum equals the hint, so a layout never squeezes the label under the track.
QSize SwitchBox::minimumSizeHint() const { return sizeHint(); }

QRect SwitchBox::trackRect() const {
  // Right-aligned with kFocusPad spare on the right and centred vertically: a 118 × 28 widget puts
  // the track at x 75, y 3.
  return {width() - kTrackWidth - kFocusPad, (height() - kTrackHeight) / 2, kTrackWidth, kTrackHeight};
}

// Any point inside the widget, the label included, counts as a press on the switch.
bool SwitchBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void SwitchBox::paintEvent(QPaintEvent*) {
  const ColorScheme& c = currentTheme().scheme;
  const ControlColors k = controlColorsOf(c);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool on = isChecked();
  const bool enabled = isEnabled();
  // Enabled colours pass through unchanged; disabled ones get the given alpha.
  auto dim = [&](QColor col, float alpha) {
    if (!enabled) col.setAlphaF(alpha);
    return col;
  };

  const QRect track = trackRect();
  if (!text().isEmpty()) {
    p.setPen(enabled ? c.onSurface : k.disabledText);
    p.setFont(font());
    // The label box stops kGap before the track and is drawn on a single line.
    p.drawText(QRect(0, 0, track.left() - kGap, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               text());
  }
  // The track: filled when on, outlined when off.
  QPainterPath path;
  // The track is inset by half a pixel before the rounded path is built; a radius of half the
  // height makes both ends semicircles.
  const QRectF t = QRectF(track).adjusted(0.5, 0.5, -0.5, -0.5);
  path.addRoundedRect(t, t.height() / 2, t.height() / 2);
  if (on) {
    p.fillPath(path, dim(k.switchOnTrack, 0.12f));
  } else {
    p.fillPath(path, dim(c.surfaceContainerHighest, 0.12f));
    p.setPen(QPen(dim(k.switchOffTrack, 0.12f), 1.5));
    p.drawPath(path);
  }
  // The knob: larger and light when on, smaller and outlined-coloured when off.
  const qreal d = on ? kTrackHeight - 6 : kTrackHeight - 10;
  // The knob centre is half the track height from one end; its diameter is 16 when on and 12 when
  // off.
  const qreal cx = on ? t.right() - kTrackHeight / 2.0 : t.left() + kTrackHeight / 2.0;
  const QColor knob = on ? dim(c.onPrimary, 0.38f) : dim(k.switchOffTrack, 0.38f);
  p.setPen(Qt::NoPen);
  p.setBrush(knob);
  p.drawEllipse(QPointF(cx, t.center().y()), d / 2, d / 2);
  // The hover halo is a translucent disc of radius 13 around the knob, painted over it.
  if (underMouse() && enabled) {
    QColor hover = c.primary;
    hover.setAlphaF(0.10f);
    p.setBrush(hover);
    p.drawEllipse(QPointF(cx, t.center().y()), kTrackHeight / 2.0 + 2, kTrackHeight / 2.0 + 2);
  }
  // The keyboard focus: a ring around the track in the primary colour.
  if (hasFocus()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c.primary, 2));
    // The ring is drawn 2.5 px outside the track, in the room that kFocusPad adds around it.
    const QRectF ring = QRectF(track).adjusted(-2.5, -2.5, 2.5, 2.5);
    p.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
  }
}

}  // namespace vellumar
