/*
 * Records where a reader is in a page and replays it on a page built anew. take walks the old
 * tree, skipping the rows of each LazyList. It stores non-zero scroll offsets, text selections,
 * item-view current cells and the focused control, each under a path of class, object name and
 * rank. restore hands these to a Keeper, made a child of the new page. The Keeper tries at once
 * and then every 30 ms, marking each part done once it holds. It deletes itself when all parts
 * hold, when the page is gone, after kWaitMs, or when the person clicks, scrolls or types in the
 * window.
 */
#include "shared/widgets/reader_place.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <set>
#include <tuple>

#include "shared/widgets/lazy_list.h"
#include "shared/widgets/markdown_view.h"

namespace vellumar {

namespace {

using Path = ReaderPlace::Path;

QString classOf(const QWidget* w) { return QString::fromLatin1(w->metaObject()->className()); }

// The widget children of `parent` that belong to its window (not dialogs or menus of their own).
template <class F>
void forChildren(const QWidget* parent, F f) {
  // isWindow leaves out dialogs and menus parented to a widget, so their contents never enter a
  // path or shift a rank.
  for (QObject* o : parent->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) f(w);
}

// Where `w` stands below `root` (empty when it is root, or not below it).
Path pathOf(const QWidget* root, const QWidget* w) {
  // Built from w upward and reversed at the end. A step's rank counts the earlier siblings, in
  // children() order, with the same class and object name; the third unnamed QLabel under a frame
  // gets rank 2.
  Path path;
  for (; w && w != root; w = w->parentWidget()) {
    const QWidget* parent = w->parentWidget();
    // A parentless widget reached before root means w is not below root.
    if (!parent) return {};
    ReaderPlace::Step step{classOf(w), w->objectName(), 0};
    bool seen = false;
    forChildren(parent, [&](QWidget* sibling) {
      // Siblings after w do not count toward its rank.
      if (seen) return;
      if (sibling == w) {
        seen = true;
        return;
      }
      if (classOf(sibling) == step.className && sibling->objectName() == step.name) ++step.rank;
    });
    path.push_back(step);
  }
  // The loop also stops at a null parent chain end, which leaves w short of root.
  if (w != root) return {};
  std::reverse(path.begin(), path.end());
  return path;
}

// Replays a path, taking at each level the rank-th child with the step's class and name. It
// returns null when a level has fewer such children; an empty path gives root.
QWidget* find(QWidget* root, const Path& path) {
  QWidget* at = root;
  for (const ReaderPlace::Step& step : path) {
    QWidget* next = nullptr;
    int rank = 0;
    forChildren(at, [&](QWidget* child) {
      // Once the match is found, later children are no longer counted.
      if (next || classOf(child) != step.className || child->objectName() != step.name) return;
      if (rank++ == step.rank) next = child;
    });
    if (!next) return nullptr;
    at = next;
  }
  return at;
}

// The LazyList whose rows hold `w`, if any.
LazyList* listHolding(const QWidget* w) {
  // A row is a child of the list's viewport, so the list is found as the parent of an ancestor
  // that is that viewport. w itself is never taken as the viewport.
  for (const QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
    if (auto* list = qobject_cast<LazyList*>(p->parentWidget()); list && list->viewport() == p) return list;
  return nullptr;
}

// The offsets of a text view's selection, or nothing selected.
bool selectionOf(const QWidget* w, int* anchor, int* position) {
  // Returns false, leaving anchor and position untouched, for any other widget or an empty
  // selection.
  QTextCursor cursor;
  if (auto* edit = qobject_cast<const QTextEdit*>(w)) cursor = edit->textCursor();
  else if (auto* plain = qobject_cast<const QPlainTextEdit*>(w)) cursor = plain->textCursor();
  else if (auto* view = qobject_cast<const MarkdownView*>(w)) {
    if (!view->hasSelection()) return false;
    std::tie(*anchor, *position) = view->selectionRange();
    return true;
  } else {
    return false;
  }
  if (!cursor.hasSelection()) return false;
  *anchor = cursor.anchor();
  *position = cursor.position();
  return true;
}

void walk(QWidget* w, const std::function<void(QWidget*)>& visit) {
  visit(w);
  // A LazyList's rows come and go with the scroll: its items are what is kept, not its rows.
  auto* list = qobject_cast<LazyList*>(w);
  forChildren(w, [&](QWidget* child) {
    // Only the viewport is skipped; the list's other children, such as its scroll bars, are still
    // walked.
    if (!list || child != list->viewport()) walk(child, visit);
  });
}

// Puts a place back as the new page's content comes in; lives as a child of that page.
class Keeper : public QObject {
 public:
  Keeper(QWidget* root, QAbstractScrollArea* around, std::vector<ReaderPlace::Scroll> scrolls,
         std::vector<ReaderPlace::Selection> selections, std::vector<ReaderPlace::Current> currents,
         ReaderPlace::Focus focus)
      : QObject(root), root_(root), around_(around), scrolls_(std::move(scrolls)), selections_(std::move(selections)),
        currents_(std::move(currents)), focus_(std::move(focus)) {
    setObjectName(QStringLiteral("readerPlaceKeeper"));
    clock_.start();
    // The filter sits on the whole application, so input to any widget of the page's window is
    // seen.
    qApp->installEventFilter(this);
    tick_ = new QTimer(this);
    tick_->setInterval(30);
    connect(tick_, &QTimer::timeout, this, [this] { step(); });
    tick_->start();
    // The first attempt runs now, so whatever already fits is put back before the first tick.
    step();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::Wheel:
      case QEvent::KeyPress:
        // The person moves now: the place is theirs.
        if (auto* w = qobject_cast<QWidget*>(watched); w && root_ && w->window() == root_->window() && event->spontaneous())
          finish();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  // Whether the content below `w` has come in whole and laid out (nothing of it waits for a turn).
  bool settledBelow(QWidget* w) const {
    for (const MarkdownView* view : w->findChildren<MarkdownView*>())
      if (view->importing() || view->relayouting()) return false;
    for (std::size_t i = 0; i < selections_.size(); ++i)
      if (!selectionDone_[i])
        if (QWidget* t = find(root_, selections_[i].path); !t || t == w || w->isAncestorOf(t)) return false;
    return true;
  }

  // False means try again: the view is not there, its text is too short, or the Markdown still
  // imports. characterCount includes the closing paragraph separator, so in a 10-character text an
  // offset of 10 passes (count 11).
  bool putSelection(const ReaderPlace::Selection& s) {
    QWidget* w = find(root_, s.path);
    if (!w) return false;
    const int needed = std::max(s.anchor, s.position);
    auto select = [&](QTextDocument* doc, auto* edit) {
      if (doc->characterCount() <= needed) return false;
      QTextCursor cursor(doc);
      cursor.setPosition(s.anchor);
      cursor.setPosition(s.position, QTextCursor::KeepAnchor);
      edit->setTextCursor(cursor);
      return true;
    };
    if (auto* edit = qobject_cast<QTextEdit*>(w)) return select(edit->document(), edit);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return select(plain->document(), plain);
    if (auto* view = qobject_cast<MarkdownView*>(w)) {
      if (view->importing()) return false;
      view->setSelectionRange(s.anchor, s.position);
      return true;
    }
    return true;  // something else stands there now: nothing to give it
  }

  // Waits until the model has the row. The column is clamped into the model: column 5 of a
  // 3-column model becomes 2, and a model without columns gives 0. Stored rows beyond the row
  // count are dropped, and the stored rows replace whatever the new view selected.
  bool putCurrent(const ReaderPlace::Current& c) {
    auto* view = qobject_cast<QAbstractItemView*>(find(root_, c.path));
    if (!view || !view->model()) return false;
    QAbstractItemModel* model = view->model();
    if (model->rowCount() <= c.row) return false;
    view->setCurrentIndex(model->index(c.row, std::max(0, std::min(c.column, model->columnCount() - 1))));
    if (QItemSelectionModel* selection = view->selectionModel(); selection && !c.selectedRows.empty()) {
      QItemSelection rows;
      for (int row : c.selectedRows)
        if (row < model->rowCount()) rows.select(model->index(row, 0), model->index(row, std::max(0, model->columnCount() - 1)));
      selection->select(rows, QItemSelectionModel::ClearAndSelect);
    }
    return true;
  }

  bool putScroll(const ReaderPlace::Scroll& s) {
    auto* area = s.around ? around_.data() : qobject_cast<QAbstractScrollArea*>(find(root_, s.path));
    if (!area) return false;
    // Laid out first, so the range is the one of the content that has come.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar* v = area->verticalScrollBar();
    QScrollBar* h = area->horizontalScrollBar();
    // Nothing is set until both bars can reach the stored values, so a view still filling is not
    // left clamped short.
    const bool fits = v->maximum() >= s.vertical && h->maximum() >= s.horizontal;
    if (fits) {
      v->setValue(s.vertical);
      h->setValue(s.horizontal);
    }
    // Even a scroll that fits counts as done only once the content below has settled; until then
    // each tick sets it again. For `around`, that is the whole page.
    return fits && settledBelow(s.around ? root_.data() : area);
  }

  bool putFocus() {
    QWidget* target = find(root_, focus_.path);
    if (!target) return false;
    if (focus_.item >= 0) {
      auto* list = qobject_cast<LazyList*>(target);
      // Waits for the item to exist; an item whose row is not built is brought into view to build
      // it.
      if (!list || list->count() <= focus_.item) return false;
      QWidget* row = list->widgetAt(focus_.item);
      if (!row) row = list->ensureVisible(focus_.item);
      target = row ? find(row, focus_.inItem) : nullptr;
      if (!target) return true;  // the row is another one now: the focus stays where the page put it
    }
    // Only where the page put it on show (itself, or nothing of the page): what the person chose
    // meanwhile stays theirs.
    QWidget* now = root_->window()->focusWidget();
    if (now && now != root_ && root_->isAncestorOf(now) && now != target) return true;
    // A hidden or disabled target is left unfocused but still counts as done.
    if (target->isVisible() && target->isEnabled()) target->setFocus(Qt::OtherFocusReason);
    return true;
  }

  void step() {
    if (!root_) return finish();
    // The done flags get their sizes on the first call; the vectors they follow never change
    // afterwards.
    if (selectionDone_.size() != selections_.size()) selectionDone_.assign(selections_.size(), false);
    if (currentDone_.size() != currents_.size()) currentDone_.assign(currents_.size(), false);
    if (scrollDone_.size() != scrolls_.size()) scrollDone_.assign(scrolls_.size(), false);
    // Selections and current rows first: putting them brings their views' cursor into sight, which
    // the scroll that follows puts back where the reader had it.
    for (std::size_t i = 0; i < selections_.size(); ++i)
      if (!selectionDone_[i]) selectionDone_[i] = putSelection(selections_[i]);
    for (std::size_t i = 0; i < currents_.size(); ++i)
      if (!currentDone_[i]) currentDone_[i] = putCurrent(currents_[i]);
    // Starts true, so a place without scrolls lets the focus go at once.
    bool scrolled = true;
    for (std::size_t i = 0; i < scrolls_.size(); ++i) {
      if (!scrollDone_[i]) scrollDone_[i] = putScroll(scrolls_[i]);
      scrolled = scrolled && scrollDone_[i];
    }
    // The focus is put only once every scroll holds.
    if (focus_.held && scrolled) focus_.held = !putFocus();
    const bool all = scrolled && !focus_.held &&
                     std::all_of(selectionDone_.begin(), selectionDone_.end(), [](bool b) { return b; }) &&
                     std::all_of(currentDone_.begin(), currentDone_.end(), [](bool b) { return b; });
    // Whatever has not come by kWaitMs is given up.
    if (all || clock_.elapsed() > ReaderPlace::kWaitMs) finish();
  }

  void finish() {
    // The flag guards against a second call, such as input that arrives after finish but before
    // deletion.
    if (done_) return;
    done_ = true;
    tick_->stop();
    qApp->removeEventFilter(this);
    deleteLater();
  }

  // Guarded pointers: the page or the area may be deleted during the wait. A gone root ends the
  // wait; a missing `around` leaves its scroll pending until the timeout.
  QPointer<QWidget> root_;
  QPointer<QAbstractScrollArea> around_;
  std::vector<ReaderPlace::Scroll> scrolls_;
  std::vector<ReaderPlace::Selection> selections_;
  std::vector<ReaderPlace::Current> currents_;
  ReaderPlace::Focus focus_;
  std::vector<bool> scrollDone_, selectionDone_, currentDone_;
  QTimer* tick_;
  QElapsedTimer clock_;
  bool done_ = false;
};

}  // namespace

ReaderPlace ReaderPlace::take(QWidget* root, QAbstractScrollArea* around) {
  ReaderPlace place;
  // Zero offsets are not stored, being where a new view starts anyway, so an untouched page gives
  // an empty place.
  if (around && (around->verticalScrollBar()->value() || around->horizontalScrollBar()->value()))
    place.scrolls_.push_back({{}, true, around->verticalScrollBar()->value(), around->horizontalScrollBar()->value()});
  // With a null root, only the scroll of `around` is kept.
  if (!root) return place;
  walk(root, [&](QWidget* w) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
      const int v = area->verticalScrollBar()->value(), h = area->horizontalScrollBar()->value();
      if (v || h) place.scrolls_.push_back({pathOf(root, w), false, v, h});
    }
    int anchor = 0, position = 0;
    if (selectionOf(w, &anchor, &position)) place.selections_.push_back({pathOf(root, w), anchor, position});
    if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->currentIndex().isValid()) {
      Current c{pathOf(root, w), view->currentIndex().row(), view->currentIndex().column(), {}};
      if (QItemSelectionModel* selection = view->selectionModel()) {
        std::set<int> rows;
        // selectedIndexes gives one index per cell; the set keeps each row once, sorted.
        for (const QModelIndex& i : selection->selectedIndexes()) rows.insert(i.row());
        c.selectedRows.assign(rows.begin(), rows.end());
      }
      place.currents_.push_back(std::move(c));
    }
  });
  // The control a person left the focus on (also while a dialog over the window holds it now).
  QWidget* focused = root->window()->focusWidget();
  if (focused && focused != root && root->isAncestorOf(focused)) {
    // Focus inside a LazyList row is kept as the list's path, the item's index and the path below
    // the row, since the rows themselves are remade. If no built row holds the focused widget, no
    // focus is stored.
    if (LazyList* list = listHolding(focused)) {
      for (int i : list->builtIndices())
        if (QWidget* row = list->widgetAt(i); row && (row == focused || row->isAncestorOf(focused))) {
          place.focus_ = {true, pathOf(root, list), i, pathOf(row, focused)};
          break;
        }
    } else {
      place.focus_ = {true, pathOf(root, focused), -1, {}};
    }
  }
  return place;
}

void ReaderPlace::restore(QWidget* root, QAbstractScrollArea* around) const {
  if (!root || empty()) return;
  // The Keeper is a child of root, so it goes with the page and frees itself through finish.
  new Keeper(root, around, scrolls_, selections_, currents_, focus_);
}

}  // namespace vellumar
