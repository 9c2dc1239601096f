#pragma once
// Tiles side by side in one row of equal columns; when the width has no room for every tile at its
// narrowest, the tiles stand in two columns (then one), row after row, so a narrow window (a small
// screen, a large scale) wraps them instead of scrolling sideways. Tiles of one row are as high as
// the highest of them.
//
//   auto* tiles = new TileRowLayout;   tiles->addWidget(netWorth);  ...   column->addLayout(tiles);
#include "shared/widgets/item_list_layout.h"

namespace vellumar {

class TileRowLayout : public ItemListLayout {
 public:
  explicit TileRowLayout(QWidget* parent = nullptr, int spacing = 12);

  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;

  // How many columns the tiles take in this width (inside the margins).
  int columnsFor(int width) const;

 private:
  int arrange(const QRect& rect, bool apply) const;
  int spacing_;
};

}  // namespace vellumar
