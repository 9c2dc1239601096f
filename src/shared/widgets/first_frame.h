#pragma once
// The window is shown first and filled after: work that must not hold up a window's first frame
// (the start-up tasks, heavy page content) waits until that frame has really been painted.
//
//   holdUntilFirstFrame(window);                        // before the window's content is built
//   afterFirstFrame(page, [page] { page->fill(); });    // waits while a held window has not painted
//   FirstFrame::of(window)->then(shell, [..] { ... });  // after this window's first painted frame
//   connect(FirstFrame::of(window), &FirstFrame::painted, ...);  // heard before the queued work
#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>
#include <vector>

class QWidget;

namespace vellumar {

// Watches one top-level widget for its first painted frame: the first paint event of the
// top-level widget, then a queued call, by which time the rest of that frame (the children) has
// been painted and flushed to the screen. A window that is shown but never exposed (started
// minimised) releases its work after kFallbackMs all the same.
class FirstFrame : public QObject {
  Q_OBJECT
 public:
  static constexpr int kFallbackMs = 2000;

  // The watcher of `window` (made on first use, a child of the window).
  static FirstFrame* of(QWidget* window);

  bool hasPainted() const { return dispatched_; }
  // Runs `f` after the first frame, while `context` lives: queued work runs in the order given,
  // after the `painted` signal; given after the frame, it runs in a queued call.
  void then(QObject* context, std::function<void()> f);

 signals:
  // The first frame has been painted (emitted once, before the queued work runs).
  void painted();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit FirstFrame(QWidget* window);
  void schedule();
  void dispatch();

  QWidget* window_;
  bool scheduled_ = false;
  bool dispatched_ = false;
  bool fallbackArmed_ = false;
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> work_;
};

// `window` (a top-level widget) is starting: work given to afterFirstFrame() waits for its first
// painted frame. Content built before the window is shown asks through afterFirstFrame().
void holdUntilFirstFrame(QWidget* window);

// Runs `f` (while `context` lives) after the first frame of the window that is starting; at once
// when no window is starting or it has painted already.
void afterFirstFrame(QObject* context, std::function<void()> f);

}  // namespace vellumar
