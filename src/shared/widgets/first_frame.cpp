/*
 * Holds work back until a top-level window's first frame is on screen. holdUntilFirstFrame records
 * the starting window and attaches its watcher; afterFirstFrame queues work on that watcher, or
 * runs it at once when no window is held or it has painted. The watcher's event filter turns the
 * window's first paint, or a timer armed at its first show, into one queued dispatch. That
 * dispatch emits painted and then runs the queued work in order.
 */
#include "shared/widgets/first_frame.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <exception>

namespace vellumar {

namespace {

QPointer<QWidget>& startingWindow() {
  static QPointer<QWidget> window;
  return window;
}

const char* const kWatcherName = "vellumarFirstFrame";

}  // namespace

FirstFrame::FirstFrame(QWidget* window) : QObject(window), window_(window) {
  setObjectName(QLatin1String(kWatcherName));
  window->installEventFilter(this);
}

FirstFrame* FirstFrame::of(QWidget* window) {
  // Found by name among direct children only, so repeated calls on one window share one watcher.
  if (auto* found = window->findChild<FirstFrame*>(QLatin1String(kWatcherName), Qt::FindDirectChildrenOnly))
    return found;
  return new FirstFrame(window);
}

void FirstFrame::then(QObject* context, std::function<void()> f) {
  if (dispatched_) {
    QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
    return;
  }
  work_.emplace_back(context, std::move(f));
}

bool FirstFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && !scheduled_) {
    if (event->type() == QEvent::Paint) {
      schedule();
    } else if (event->type() == QEvent::Show && !fallbackArmed_) {
      fallbackArmed_ = true;
      // The timer is parented to the watcher, and scheduled_ stops a second dispatch when a paint
      // came first.
      QTimer::singleShot(kFallbackMs, this, [this] {
        if (!scheduled_) schedule();
      });
    }
  }
  return QObject::eventFilter(watched, event);
}

void FirstFrame::schedule() {
  scheduled_ = true;
  // Queued: the paint event of the top-level comes first in its frame; the children are painted
  // and the frame flushed before control is back in the event loop.
  QMetaObject::invokeMethod(this, &FirstFrame::dispatch, Qt::QueuedConnection);
}

void FirstFrame::dispatch() {
  dispatched_ = true;
  window_->removeEventFilter(this);
  emit painted();
  // Moved out before running, so nothing a task does can change the list being walked.
  auto work = std::move(work_);
  work_.clear();
  for (auto& [context, f] : work) {
    // A null QPointer means the context was destroyed; its task is skipped.
    if (!context) continue;
    try {
      f();
    } catch (const std::exception& e) {  // nothing may leave an event handler
      std::fprintf(stderr, "vellumar: after the first frame: %s\n", e.what());
    }
  }
}

void holdUntilFirstFrame(QWidget* window) {
  startingWindow() = window;
  FirstFrame::of(window);
}

void afterFirstFrame(QObject* context, std::function<void()> f) {
  QWidget* window = startingWindow();
  // A destroyed window leaves the QPointer null, so the work runs at once.
  FirstFrame* watcher = window ? FirstFrame::of(window) : nullptr;
  if (watcher && !watcher->hasPainted()) {
    watcher->then(context, std::move(f));
    return;
  }
  f();
}

}  // namespace vellumar
