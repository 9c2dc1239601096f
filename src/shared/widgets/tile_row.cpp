#include "shared/widgets/tile_row.h"

#include <QWidget>

#include <algorithm>

namespace vellumar {

TileRowLayout::TileRowLayout(QWidget* parent, int spacing) : ItemListLayout(parent), spacing_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

int TileRowLayout::columnsFor(int width) const {
  const int n = int(items_.size());
  if (n <= 1) return 1;
  // Columns are equal, so each must hold the widest tile at its narrowest.
  int widest = 0;
  for (const QLayoutItem* item : items_) widest = std::max(widest, item->minimumSize().width());
  for (int columns : {n, (n + 1) / 2})
    if (columns * widest + (columns - 1) * spacing_ <= width) return columns;
  return 1;
}

int TileRowLayout::arrange(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.marginsRemoved(m);
  const int n = int(items_.size());
  if (n == 0) return m.top() + m.bottom();
  const int columns = columnsFor(area.width());
  const int columnWidth = std::max(0, (area.width() - (columns - 1) * spacing_) / columns);
  int y = area.y();
  for (int first = 0; first < n; first += columns) {
    const int last = std::min(n, first + columns);
    int rowHeight = 0;
    for (int i = first; i < last; ++i) {
      const QLayoutItem* item = items_[i];
      const int h = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
      rowHeight = std::max({rowHeight, h, item->minimumSize().height()});
    }
    if (apply)
      for (int i = first; i < last; ++i)
        items_[i]->setGeometry(
            QRect(area.x() + (i - first) * (columnWidth + spacing_), y, columnWidth, rowHeight));
    y += rowHeight + (last < n ? spacing_ : 0);
  }
  return y - rect.y() + m.bottom();
}

int TileRowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void TileRowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

QSize TileRowLayout::sizeHint() const {
  // All in one row, each as it would be.
  int width = 0, height = 0;
  for (const QLayoutItem* item : items_) {
    width += item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  width += std::max<int>(0, int(items_.size()) - 1) * spacing_;
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize TileRowLayout::minimumSize() const {
  // As narrow as one column of the widest tile, as low as one row: the height a width needs comes
  // from heightForWidth (the one-column height here would stand as empty room below a wider row).
  int widest = 0, lowest = 0;
  for (const QLayoutItem* item : items_) {
    widest = std::max(widest, item->minimumSize().width());
    lowest = std::max(lowest, item->minimumSize().height());
  }
  const QMargins m = contentsMargins();
  return QSize(widest + m.left() + m.right(), lowest + m.top() + m.bottom());
}

}  // namespace vellumar
