#pragma once
// Lays its items out left to right and continues on a new line when the width runs out (the
// transactions toolbar on a narrow window).
#include "shared/widgets/item_list_layout.h"

namespace vellumar {

class FlowLayout : public ItemListLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 12, int vSpacing = 8);

  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;

 private:
  int arrange(const QRect& rect, bool apply) const;
  int hSpacing_, vSpacing_;
};

}  // namespace vellumar
