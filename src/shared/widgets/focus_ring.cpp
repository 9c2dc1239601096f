#include "shared/widgets/focus_ring.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QRegion>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTabBar>
#include <QTextEdit>
#include <QAbstractSpinBox>

#include <algorithm>

#include "shared/theme/app_theme.h"

namespace vellumar {

namespace {

constexpr int kOffset = 3;  // the ring stands this far outside the control
constexpr int kWidth = 2;

// Controls with a focused look of their own (a coloured border, or a ring they paint).
bool marksItsOwnFocus(const QWidget* w) {
  if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
      qobject_cast<const QTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
      qobject_cast<const QComboBox*>(w))
    return true;
  if (w->property("role").toString() == QLatin1String("switch") || w->property("ownFocusMark").toBool()) return true;
  // A scrolling body is no control: the control inside it that takes the focus shows the mark.
  if (qobject_cast<const QScrollArea*>(w)) return true;
  // Nor is what the Tab key never stops on (a page holding the focus for its keys): a ring round
  // a whole page would stand as a line along the rail.
  if (!(w->focusPolicy() & Qt::TabFocus)) return true;
  // The line edit inside an editable drop-down belongs to it.
  return w->parentWidget() && qobject_cast<const QComboBox*>(w->parentWidget());
}

class Ring : public QWidget {
 public:
  explicit Ring(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }
  qreal radius = 8;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(currentTheme().scheme.primary, kWidth));
    p.setBrush(Qt::NoBrush);
    const QRectF r = QRectF(rect()).adjusted(kWidth / 2.0, kWidth / 2.0, -kWidth / 2.0, -kWidth / 2.0);
    p.drawRoundedRect(r, radius, radius);
  }
};

class Tracker : public QObject {
 public:
  explicit Tracker(QObject* parent) : QObject(parent) {}

  QPointer<QWidget> target;
  QPointer<Ring> ring;
  bool keyboard = false;

  // The part of the target the ring goes around, in the target's coordinates, and its corners.
  QRect area(qreal* radius) const {
    QWidget* w = target;
    if (auto* tabs = qobject_cast<QTabBar*>(w); tabs && tabs->currentIndex() >= 0) {
      *radius = 6;
      return tabs->tabRect(tabs->currentIndex());
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
      const QModelIndex current = view->currentIndex();
      const QRect item = current.isValid() ? view->visualRect(current) : QRect();
      *radius = 8;
      if (item.isValid()) return QRect(view->viewport()->mapTo(w, item.topLeft()), item.size()) & w->rect();
      return w->rect();
    }
    // Round buttons keep their roundness; other controls get soft corners.
    *radius = qobject_cast<QAbstractButton*>(w) ? std::min(w->height() / 2.0 + kOffset, 22.0) : 8;
    return w->rect();
  }

  void place() {
    if (!target || !keyboard || !target->isVisible() || marksItsOwnFocus(target) || !target->parentWidget() ||
        target->isWindow()) {
      if (ring) ring->hide();
      return;
    }
    qreal radius = 8;
    const QRect inner = area(&radius);
    auto outerIn = [&](QWidget* host) {
      return QRect(target->mapTo(host, inner.topLeft()), inner.size())
          .adjusted(-kOffset - kWidth, -kOffset - kWidth, kOffset + kWidth, kOffset + kWidth);
    };
    // The nearest ancestor with room for the whole ring: a control at the edge of its row (the
    // first segment of a segmented choice) would have its ring cut by the row.
    QWidget* host = target->parentWidget();
    while (!host->rect().contains(outerIn(host)) && !host->isWindow() && host->parentWidget())
      host = host->parentWidget();
    if (!ring || ring->parentWidget() != host) {
      delete ring.data();
      ring = new Ring(host);
    }
    const QRect outer = outerIn(host);
    // Never over what a scrolling area hides: the ring keeps to the visible part of every
    // scrolled view it crossed (with room for itself while the control is fully in view).
    QRegion clip(outer);
    for (QWidget* w = target->parentWidget(); w && w != host; w = w->parentWidget()) {
      auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
      if (!area || area->viewport() != w) continue;
      const QRect view(w->mapTo(host, QPoint(0, 0)), w->size());
      const bool whole = view.contains(QRect(target->mapTo(host, inner.topLeft()), inner.size()));
      clip &= whole ? view.adjusted(-kOffset - kWidth, -kOffset - kWidth, kOffset + kWidth, kOffset + kWidth) : view;
    }
    // Scrolled out of view altogether: no ring (an empty mask would show the whole of it).
    if (clip.isEmpty()) {
      ring->hide();
      return;
    }
    ring->radius = radius;
    ring->setGeometry(outer);
    if (clip == QRegion(outer))
      ring->clearMask();
    else
      ring->setMask(clip.translated(-outer.topLeft()));
    ring->show();
    ring->raise();
    ring->update();
  }

  void follow(QWidget* w) {
    if (target == w) return;
    if (target) disconnect(target, &QObject::destroyed, this, nullptr);
    target = w;
    // The application's event filter (this object) sees the target's moves and paints.
    if (target) {
      connect(target, &QObject::destroyed, this, [this] {
        if (ring) ring->hide();
      });
    }
    place();
  }

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    switch (ev->type()) {
      case QEvent::KeyPress:
        if (!keyboard) {
          keyboard = true;
          place();
        }
        break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (keyboard) {
          keyboard = false;
          place();
        }
        break;
      case QEvent::FocusIn:
        if (auto* w = qobject_cast<QWidget*>(obj); w && w == QApplication::focusWidget()) {
          const auto reason = static_cast<QFocusEvent*>(ev)->reason();
          if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
            keyboard = true;
          else if (reason == Qt::MouseFocusReason)
            keyboard = false;
          follow(w);
        }
        break;
      case QEvent::Move:
        // A scrolled body moves the control without a move of its own: the ring follows every
        // ancestor's move, or it would stay painted where the control was.
        if (obj == target || (target && obj->isWidgetType() && static_cast<QWidget*>(obj)->isAncestorOf(target))) place();
        break;
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ParentChange:
      case QEvent::UpdateRequest:
        if (obj == target) place();
        break;
      default:
        break;
    }
    // A tab bar's or a list's current entry moves without the focus moving.
    if (obj == target && (ev->type() == QEvent::Paint)) {
      if (ring && ring->isVisible()) {
        qreal radius = 8;
        const QRect inner = area(&radius);
        const QRect outer = QRect(target->mapTo(ring->parentWidget(), inner.topLeft()), inner.size())
                                .adjusted(-kOffset - kWidth, -kOffset - kWidth, kOffset + kWidth, kOffset + kWidth);
        if (outer != ring->geometry()) QMetaObject::invokeMethod(this, [this] { place(); }, Qt::QueuedConnection);
      }
    }
    return false;
  }
};

Tracker* tracker = nullptr;

}  // namespace

void FocusRing::install(QApplication& app) {
  if (tracker) return;
  tracker = new Tracker(&app);
  app.installEventFilter(tracker);
  QObject::connect(&app, &QApplication::focusChanged, tracker, [](QWidget*, QWidget* now) {
    if (tracker) tracker->follow(now);
  });
  QObject::connect(tracker, &QObject::destroyed, [] { tracker = nullptr; });
}

QWidget* FocusRing::shownAround() {
  if (!tracker || !tracker->ring || !tracker->ring->isVisible()) return nullptr;
  return tracker->target;
}

}  // namespace vellumar
