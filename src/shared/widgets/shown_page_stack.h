#pragma once
// A stack of pages sized by the page it shows. QStackedWidget takes the largest of all its pages,
// hidden ones too, and asks each for its height at every new width: a window with a few tabbed
// pages of wrapped text measured all of them on each resize, for nothing on screen. Here a hidden
// page costs nothing, and the stack is as tall as what it shows (a short tab is not padded to a
// long one's height in a scrolling page).
#include <QStackedWidget>

namespace vellumar {

class ShownPageStack : public QStackedWidget {
  Q_OBJECT
 public:
  explicit ShownPageStack(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
};

}  // namespace vellumar
