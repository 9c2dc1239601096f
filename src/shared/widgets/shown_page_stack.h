#pragma once
// A stack of pages sized by the page it shows. QStackedWidget takes the largest of all its pages,
// hidden ones too, and asks each for its height at every new width: a window with a few tabbed
// pages of wrapped text measured all of them on each resize, for nothing on screen. Overriding the
// widget's own size questions is not enough, since a parent layout asks the stack's layout
// directly for the least height at a width; so the stack is a frame of its own over a layout that
// answers every size question from the page shown. A hidden page costs nothing, and the stack is
// as tall as what it shows (a short tab is not padded to a long one's height in a scrolling page).
// Its interface is QStackedWidget's.
#include <QFrame>

namespace vellumar {

class ShownPageLayout;

class ShownPageStack : public QFrame {
  Q_OBJECT
 public:
  explicit ShownPageStack(QWidget* parent = nullptr);

  int addWidget(QWidget* page);
  int insertWidget(int index, QWidget* page);
  void removeWidget(QWidget* page);

  QWidget* currentWidget() const;
  int currentIndex() const;
  int indexOf(const QWidget* page) const;
  QWidget* widget(int index) const;
  int count() const;

 public slots:
  void setCurrentIndex(int index);
  void setCurrentWidget(QWidget* page);

 signals:
  void currentChanged(int index);
  void widgetRemoved(int index);

 private:
  ShownPageLayout* layout_;
};

}  // namespace vellumar
