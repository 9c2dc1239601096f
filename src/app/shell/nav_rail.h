#pragma once
// The navigation rail: one entry per destination (icon above label), a click goes to the entry's
// path, and pressing on an entry and moving at once drags it to a new place. The keyboard reaches
// it too: Tab stops on the rail once (at the entry of the page shown), the arrow keys, Home and
// End move among the entries, Enter or Space goes to the focused one.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include "app/router.h"
#include "shared/theme/icons.h"

class QFrame;
class QVBoxLayout;

namespace vellumar {

class NavTile : public QWidget {
  Q_OBJECT
 public:
  NavTile(const AppDestination& destination, bool selected, QWidget* parent = nullptr);
  const AppDestination& destination() const { return destination_; }
  bool isSelected() const { return selected_; }
  QSize sizeHint() const override;
  // A destination's icon as an entry draws it, chosen or not, on a screen of `dpr` pixels a point.
  static IconPicture iconPicture(const AppDestination& destination, bool selected, qreal dpr);

 signals:
  void tapped();

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  AppDestination destination_;
  bool selected_;
  bool hover_ = false;
  bool pressed_ = false;
  bool dragging_ = false;
  QPoint pressPos_;
};

class NavRailList : public QWidget {
  Q_OBJECT
 public:
  explicit NavRailList(QWidget* parent = nullptr);
  void setDestinations(const std::vector<AppDestination>& list, int selected);
  const std::vector<AppDestination>& destinations() const { return list_; }
  std::vector<NavTile*> tiles() const;
  // Moves the keyboard focus to the entry `step` places from `from` (Home and End: to the ends).
  void focusStep(NavTile* from, int step);

  // Called by a tile being dragged, with the cursor in this widget's coordinates.
  void dragMoved(NavTile* tile, QPoint pos);
  void dragEnded(NavTile* tile, QPoint pos);

 signals:
  void tapped(const QString& path);
  // oldIndex and newIndex as the reorder rule takes them (newIndex before removal).
  void reordered(int oldIndex, int newIndex);

 private:
  int insertIndexAt(int y) const;
  QVBoxLayout* layout_;
  QFrame* dropLine_;
  std::vector<AppDestination> list_;
};

}  // namespace vellumar
