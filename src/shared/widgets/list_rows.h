#pragma once
// Long lists as model/view: the model gives each row its texts by role, ListRowDelegate draws the
// dense two-line row: an optional check box (a row whose model gives Qt::CheckStateRole), the title
// over the subtitle (each on one line, ending in an ellipsis) and a trailing text (an amount) in
// its own colour. A click or Space on a row flips its check box through the model's setData.
//
//   QListView* list = makeRowList(parent);
//   list->setModel(model);   // data(): Qt::DisplayRole title, kListSubtitleRole, kListTrailingTextRole,
//                            // kListTrailingColorRole, Qt::CheckStateRole
#include <QStyledItemDelegate>
#include <Qt>

class QListView;
class QWidget;

namespace vellumar {

inline constexpr int kListSubtitleRole = Qt::UserRole + 60;
inline constexpr int kListTrailingTextRole = Qt::UserRole + 61;
inline constexpr int kListTrailingColorRole = Qt::UserRole + 62;
inline constexpr int kListRowHeight = 52;

class ListRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

// A list view set up for rows of ListRowDelegate: uniform rows, no frame, no horizontal scrolling.
QListView* makeRowList(QWidget* parent = nullptr);

}  // namespace vellumar
