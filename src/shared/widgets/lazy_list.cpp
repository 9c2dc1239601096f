/*
 * Shows a scrolling list that creates widgets only for the rows inside the viewport. setItems
 * turns the item heights into running top offsets and a total height. The scroll bar's range comes
 * from that total. layoutVisible binary-searches the offsets for the rows in view, shows their
 * widgets from built_, and moves rows just below the view into ahead_, where they stay built but
 * hidden. postAhead then runs buildAhead on a later event-loop turn to fill the rest of that
 * range. dropAll discards both maps whenever the items are replaced.
 */
#include "shared/widgets/lazy_list.h"
#include "shared/widgets/accessible.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace vellumar {

LazyList::LazyList(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("lazyList"));
  scrollsOnlyItsContent(this);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(24);
}

void LazyList::setItems(int count, HeightOf heightOf, Build build) {
  // Old widgets are dropped before build_ is replaced, so no row from the previous items survives.
  dropAll();
  build_ = std::move(build);
  // A negative count is treated as zero.
  offsets_.assign(std::max(count, 0), 0);
  heights_.assign(std::max(count, 0), 0);
  total_ = 0;
  for (int i = 0; i < count; ++i) {
    offsets_[i] = total_;
    // Each height is at least 1, so the offsets rise strictly, as the binary searches need.
    // Heights 36, 52, 52 give offsets 0, 36, 88 and a total of 140.
    heights_[i] = std::max(1, heightOf(i));
    total_ += heights_[i];
  }
  // The range is set first so that the bar clamps its value to the new content before
  // layoutVisible reads it; this is how the scroll position is kept as far as possible.
  updateScrollBar();
  layoutVisible();
}

QWidget* LazyList::widgetAt(int index) const {
  auto it = built_.find(index);
  // The QPointer reads null if the widget was destroyed elsewhere.
  return it == built_.end() ? nullptr : it->second.data();
}

std::vector<int> LazyList::builtIndices() const {
  std::vector<int> out;
  for (const auto& [i, w] : built_)
    if (w) out.push_back(i);
  return out;
}

QWidget* LazyList::ensureVisible(int index) {
  // An out-of-range index does not scroll and returns null.
  if (index < 0 || index >= count()) return nullptr;
  QScrollBar* bar = verticalScrollBar();
  const int top = offsets_[index], bottom = top + heights_[index];
  const int viewH = viewport()->height();
  // Scrolls as little as possible. With viewH 200 and value 0, an item at 300 with height 52 ends
  // at 352, past 200, so the value becomes 152.
  if (top < bar->value()) bar->setValue(top);
  else if (bottom > bar->value() + viewH) bar->setValue(bottom - viewH);
  // Runs even when the value did not change, so the widget is built and placed before it is
  // returned.
  layoutVisible();
  return widgetAt(index);
}

// The deltas are ignored; every row is placed again from the bar's value.
void LazyList::scrollContentsBy(int, int) { layoutVisible(); }

void LazyList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBar();
  layoutVisible();
}

void LazyList::updateScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  const int viewH = viewport()->height();
  // Content shorter than the view gives range 0..0. Example: total 140 with viewH 200 gives max(0,
  // -60) = 0.
  bar->setRange(0, std::max(0, total_ - viewH));
  bar->setPageStep(viewH);
}

void LazyList::dropAll() {
  for (auto* map : {&built_, &ahead_}) {
    for (auto& [i, w] : *map) {
      if (!w) continue;
      // Later: the widget may be running the handler that replaced the items.
      w->hide();
      w->deleteLater();
    }
    map->clear();
  }
}

int LazyList::aheadEnd(int scroll, int viewH) const {
  const QScreen* screen = this->screen();
  const QWidget* top = window();
  // -1 means no rows are built ahead: the list has no screen or window, or is hidden.
  if (!screen || !top || !isVisible()) return -1;
  // How much taller the window could still get on its screen's available area.
  const int grow = screen->availableGeometry().height() - top->height();
  if (grow <= 0) return -1;
  // The last item whose top lies above scroll + viewH + grow. With offsets 0, 36, 88, scroll 0,
  // viewH 50 and grow 40 the target is 90; no offset reaches 90, so the result is 2.
  return int(std::lower_bound(offsets_.begin(), offsets_.end(), scroll + viewH + grow) - offsets_.begin()) - 1;
}

void LazyList::postAhead() {
  // Any number of requests in one turn lead to a single posted build.
  if (aheadPosted_) return;
  aheadPosted_ = true;
  // The timer takes this as its context, so the call is dropped if the list is destroyed first.
  QTimer::singleShot(0, this, [this] {
    aheadPosted_ = false;
    buildAhead();
  });
}

void LazyList::buildAhead() {
  const int n = count();
  if (n == 0 || !build_) return;
  const int scroll = verticalScrollBar()->value();
  const int viewH = std::max(viewport()->height(), 1);
  // Shown rows fill built_, so building ahead starts below the highest built index.
  const int last = built_.empty() ? -1 : built_.rbegin()->first;
  // aheadEnd's -1 leaves the loop empty.
  const int end = std::min(aheadEnd(scroll, viewH), n - 1);
  for (int i = last + 1; i <= end; ++i) {
    QPointer<QWidget>& w = ahead_[i];
    if (w) continue;
    w = build_(i);
    if (!w) continue;
    w->setParent(viewport());  // hidden until it comes into view
    w->setGeometry(0, offsets_[i] - scroll, viewport()->width(), heights_[i]);
    // The style is applied now, so showing the row later only needs a geometry change.
    w->ensurePolished();
  }
}

void LazyList::layoutVisible() {
  const int n = count();
  const int scroll = verticalScrollBar()->value();
  const int viewH = std::max(viewport()->height(), 1);
  const int width = viewport()->width();
  int first = 0, last = -1;
  if (n > 0) {
    // The last item starting at or above the top edge, through the last one starting in view.
    first = int(std::upper_bound(offsets_.begin(), offsets_.end(), scroll) - offsets_.begin()) - 1;
    first = std::clamp(first, 0, n - 1);
    // With viewH 60 the target is 100; lower_bound returns 3, so last is 2. The clamp keeps last
    // no smaller than first.
    last = int(std::lower_bound(offsets_.begin(), offsets_.end(), scroll + viewH) - offsets_.begin()) - 1;
    last = std::clamp(last, first, n - 1);
  }
  const int end = n > 0 ? std::min(aheadEnd(scroll, viewH), n - 1) : -1;
  // Rows that left the view are hidden. Those still inside the ahead range are kept in ahead_; the
  // others are deleted.
  for (auto it = built_.begin(); it != built_.end();) {
    if (!it->second || it->first < first || it->first > last) {
      if (it->second) {
        it->second->hide();
        // A row the window has just become too short for may be shown again soon.
        if (it->first > last && it->first <= end)
          ahead_[it->first] = it->second;
        else
          it->second->deleteLater();
      }
      it = built_.erase(it);
    } else {
      ++it;
    }
  }
  // Ahead rows still below the view stay. Rows now in view move into built_, so the next loop only
  // places them. All other rows are deleted.
  for (auto it = ahead_.begin(); it != ahead_.end();) {
    if (it->second && it->first > last && it->first <= end) {
      ++it;
      continue;
    }
    if (it->second && it->first >= first && it->first <= last) {
      built_[it->first] = it->second;  // comes into view: built and styled already
    } else if (it->second) {
      it->second->deleteLater();
    }
    it = ahead_.erase(it);
  }
  // Rows with no widget are built now. A null result leaves a null entry, which builtIndices skips
  // and the next pass erases.
  for (int i = first; i <= last && n > 0; ++i) {
    QPointer<QWidget>& w = built_[i];
    if (!w) {
      w = build_ ? build_(i) : nullptr;
      if (!w) continue;
      w->setParent(viewport());
    }
    // The position is relative to the scroll value and is set again on every pass.
    w->setGeometry(0, offsets_[i] - scroll, width, heights_[i]);
    w->show();
  }
  // The ahead range reaches past the view, so its rows are built on a later turn rather than
  // delaying this one.
  if (end > last) postAhead();
}

}  // namespace vellumar
