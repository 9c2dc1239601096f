#include "shared/widgets/screen_fit.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace vellumar {

namespace {
// A title bar and thin borders, until the window manager has framed the window.
const QMargins kGuessedFrame(4, 30, 4, 4);
// How long a window manager may take to frame a new window before its frame is read again.
constexpr int kFrameSettleMs = 300;

void apply(QWidget* window, QPoint origin, QSize size, const QMargins& frame) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) {
    window->move(origin);
    window->resize(size);
    return;
  }
  const QRect r = fitWindowRect(origin, size, screen->availableGeometry(), frame);
  window->move(r.topLeft());
  window->resize(r.size());
}
}  // namespace

QRect fitWindowRect(QPoint origin, QSize size, const QRect& available, const QMargins& frame) {
  const int width = std::max(1, std::min(size.width(), available.width() - frame.left() - frame.right()));
  const int height = std::max(1, std::min(size.height(), available.height() - frame.top() - frame.bottom()));
  const int outerWidth = width + frame.left() + frame.right();
  const int outerHeight = height + frame.top() + frame.bottom();
  const int x = std::clamp(origin.x(), available.left(), std::max(available.left(), available.left() + available.width() - outerWidth));
  const int y = std::clamp(origin.y(), available.top(), std::max(available.top(), available.top() + available.height() - outerHeight));
  return {x, y, width, height};
}

QMargins frameMarginsOf(const QWidget* window) {
  if (!window->isVisible()) return kGuessedFrame;
  const QRect inner = window->geometry(), outer = window->frameGeometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

void fitToScreen(QWidget* window, QPoint origin, QSize size) {
  // Before the window is shown a frame is guessed only where the platform draws frames at all.
  const bool framed = QGuiApplication::platformName() != QLatin1String("offscreen");
  apply(window, origin, size, framed ? frameMarginsOf(window) : QMargins());
  if (!framed) return;
  QPointer<QWidget> guard(window);
  QTimer::singleShot(kFrameSettleMs, window, [guard, origin, size] {
    if (!guard || !guard->isVisible() || !guard->screen()) return;
    if (guard->screen()->availableGeometry().contains(guard->frameGeometry())) return;
    apply(guard, origin, size, frameMarginsOf(guard));
  });
}

}  // namespace vellumar
