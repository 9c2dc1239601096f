#pragma once
// Long lists as model/view: the model gives each row its texts by role, ListRowDelegate draws the
// dense two-line row: an optional check box (a row whose model gives Qt::CheckStateRole), the title
// over the subtitle (each on one line, ending in an ellipsis; a row without subtitle centres its
// title), a trailing text (an amount) in its own colour and, for a row whose model gives
// kListMenuRole, a "更多" menu button at the end. A click or Space on a row flips its check box
// through the model's setData; a click on the menu button, a right click or the menu key asks for
// the row's menu (menuRequested).
//
//   QListView* list = makeRowList(parent);
//   list->setModel(model);   // data(): Qt::DisplayRole title, kListSubtitleRole, kListTrailingTextRole,
//                            // kListTrailingColorRole, Qt::CheckStateRole, kListMenuRole
#include <QListView>
#include <QStyledItemDelegate>
#include <Qt>

#include "shared/theme/app_theme.h"

class QWidget;

namespace vellumar {

inline constexpr int kListSubtitleRole = Qt::UserRole + 60;
inline constexpr int kListTrailingTextRole = Qt::UserRole + 61;
inline constexpr int kListTrailingColorRole = Qt::UserRole + 62;
inline constexpr int kListMenuRole = Qt::UserRole + 63;
inline constexpr int kListRowHeight = 52;

class ListRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // Sizes of a row; the defaults are the dense list row.
  struct Look {
    int height = kListRowHeight;
    int leftPadding = 12;
    int rightPadding = 16;
    int titlePx = typescale::kBodyMedium;
    int trailingPx = typescale::kBodyMedium;
  };

  explicit ListRowDelegate(QObject* parent = nullptr);
  ListRowDelegate(const Look& look, QObject* parent);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // Where a row drawn in `row` has its menu button.
  QRect menuButtonRect(const QRect& row) const;

 signals:
  // The row's menu is asked for; `globalPos` is where it opens (under the button for a click).
  void menuRequested(const QModelIndex& index, const QPoint& globalPos);

 protected:
  // Draws a row's tint (hover, selection), check box, texts and menu button inside `rect`.
  void paintRow(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                const QModelIndex& index) const;
  // The rectangle of the row's content inside the item's rectangle (the whole of it here).
  virtual QRect rowRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
  const Look& look() const { return look_; }

 private:
  Look look_;
};

// A list view for rows of ListRowDelegate: no frame, no horizontal scrolling, the row under the
// mouse redrawn as it moves (the menu button lights up), a right click or the menu key asking for
// the row's menu.
class RowListView : public QListView {
  Q_OBJECT
 public:
  explicit RowListView(QWidget* parent = nullptr);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QPersistentModelIndex hovered_;
};

// A list view set up for rows of ListRowDelegate: uniform rows, single selection.
QListView* makeRowList(QWidget* parent = nullptr);

}  // namespace vellumar
