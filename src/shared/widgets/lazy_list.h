#pragma once
// A scrolling list that builds widgets only for the items in view (a month of a large ledger has
// hundreds of rows; building them all on every keystroke of the search would not stay smooth).
// Every item has a known height; widgets of items that leave the view are dropped. The items below
// the view that a taller window would show (up to the screen's height) are built a turn later and
// kept hidden, so that growing or maximizing the window only places and shows them.
//
//   LazyList* list = new LazyList;
//   list->setItems(n, [](int i) { return i == 0 ? 36 : 52; }, [](int i) { return new QLabel(...); });
#include <QAbstractScrollArea>
#include <QPointer>

#include <functional>
#include <map>
#include <vector>

namespace vellumar {

class LazyList : public QAbstractScrollArea {
  Q_OBJECT
 public:
  using HeightOf = std::function<int(int index)>;
  using Build = std::function<QWidget*(int index)>;

  explicit LazyList(QWidget* parent = nullptr);

  // Replaces the items; the scroll position is kept as far as the new content allows.
  void setItems(int count, HeightOf heightOf, Build build);
  int count() const { return int(offsets_.size()); }
  // The widget of an item in view, or null.
  QWidget* widgetAt(int index) const;
  // Indices of the items that have a widget in view now, ascending.
  std::vector<int> builtIndices() const;
  // Scrolls so that the item is in view and returns its widget.
  QWidget* ensureVisible(int index);
  int contentHeight() const { return total_; }

 protected:
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateScrollBar();
  void layoutVisible();
  void dropAll();
  // The items below the view up to what the window would show at its screen's height: built
  // hidden and styled in a later turn.
  int aheadEnd(int scroll, int viewH) const;
  void postAhead();
  void buildAhead();

  std::vector<int> offsets_;  // top of each item
  std::vector<int> heights_;
  int total_ = 0;
  Build build_;
  std::map<int, QPointer<QWidget>> built_;
  std::map<int, QPointer<QWidget>> ahead_;  // built, hidden, below the view
  bool aheadPosted_ = false;
};

}  // namespace vellumar
