#include "shared/widgets/flow_layout.h"

#include <QWidget>

namespace vellumar {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : ItemListLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  int x = area.x(), y = area.y(), lineHeight = 0;
  // Items of one line are centred vertically on it, so a first pass finds each line's height.
  QList<QPair<QLayoutItem*, QPoint>> placed;
  QList<int> lineOf;
  QList<int> lineHeights;
  for (QLayoutItem* item : items_) {
    // A widget hidden by its owner takes no place, as in Qt's own layouts. Its visibility is not
    // asked: a widget being shown is not yet visible when its parent's layout places it, and one
    // that missed that placing would stay where it was made, over its neighbours.
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    if (x + hint.width() > area.right() + 1 && lineHeight > 0) {
      x = area.x();
      y += lineHeight + vSpacing_;
      lineHeights.append(lineHeight);
      lineHeight = 0;
    }
    placed.append({item, QPoint(x, y)});
    lineOf.append(int(lineHeights.size()));
    x += hint.width() + hSpacing_;
    lineHeight = std::max(lineHeight, hint.height());
  }
  lineHeights.append(lineHeight);
  if (apply) {
    for (int i = 0; i < placed.size(); ++i) {
      QLayoutItem* item = placed[i].first;
      const QSize hint = item->sizeHint();
      const int lh = lineHeights[lineOf[i]];
      item->setGeometry(QRect(placed[i].second + QPoint(0, (lh - hint.height()) / 2), hint));
    }
  }
  return y + lineHeight - rect.y() + m.bottom();
}

}  // namespace vellumar
