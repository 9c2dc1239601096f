/*
 * Makes a QStackedLayout subclass answer every size question from the current page alone, and
 * wraps it in a QFrame that forwards QStackedWidget's calls to it. When the current page changes,
 * the frame invalidates the layout and calls updateGeometry, so the surrounding layouts ask again
 * and get the new page's sizes.
 */
#include "shared/widgets/shown_page_stack.h"

#include <QStackedLayout>
#include <algorithm>

namespace vellumar {

// QStackedLayout answers from all its pages; this one from the page shown only.
class ShownPageLayout : public QStackedLayout {
 public:
  explicit ShownPageLayout(QWidget* parent) : QStackedLayout(parent) { setContentsMargins(0, 0, 0, 0); }

  // A dimension whose size policy is Ignored counts as zero, then the page's minimum is kept: a
  // 300 × 200 hint with a vertical Ignored policy and a 0 × 50 minimum gives 300 × 50.
  QSize sizeHint() const override {
    const QLayoutItem* item = shown();
    if (!item) return QSize(0, 0);
    const QWidget* w = item->widget();
    QSize s = w->sizeHint();
    if (w->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) s.setWidth(0);
    if (w->sizePolicy().verticalPolicy() == QSizePolicy::Ignored) s.setHeight(0);
    return s.expandedTo(item->minimumSize());
  }
  QSize minimumSize() const override {
    const QLayoutItem* item = shown();
    return item ? item->minimumSize() : QSize(0, 0);
  }
  bool hasHeightForWidth() const override {
    const QLayoutItem* item = shown();
    return item && item->hasHeightForWidth();
  }
  int heightForWidth(int width) const override {
    const QLayoutItem* item = shown();
    if (!item || !item->hasHeightForWidth()) return -1;
    // The page's own answer may be below its minimum height, so the larger of the two is returned.
    return std::max(item->widget()->heightForWidth(width), item->minimumSize().height());
  }
  // The least height at a width is the full height at that width, so a parent layout cannot
  // squeeze the shown page below what it needs.
  int minimumHeightForWidth(int width) const override { return heightForWidth(width); }

 private:
  // Null when no page is current or the current item holds no widget, so every size question above
  // then answers zero or "no height-for-width".
  const QLayoutItem* shown() const {
    const QLayoutItem* item = itemAt(currentIndex());
    return item && item->widget() ? item : nullptr;
  }
};

ShownPageStack::ShownPageStack(QWidget* parent) : QFrame(parent), layout_(new ShownPageLayout(this)) {
  connect(layout_, &QStackedLayout::currentChanged, this, [this](int index) {
    // The size follows the page shown: the layouts around ask again when it changes.
    layout_->invalidate();
    updateGeometry();
    emit currentChanged(index);
  });
  // Forwarded as is, so the frame emits the same signal as QStackedWidget.
  connect(layout_, &QStackedLayout::widgetRemoved, this, &ShownPageStack::widgetRemoved);
}

int ShownPageStack::addWidget(QWidget* page) { return layout_->addWidget(page); }
int ShownPageStack::insertWidget(int index, QWidget* page) { return layout_->insertWidget(index, page); }
void ShownPageStack::removeWidget(QWidget* page) { layout_->removeWidget(page); }
QWidget* ShownPageStack::currentWidget() const { return layout_->currentWidget(); }
int ShownPageStack::currentIndex() const { return layout_->currentIndex(); }
int ShownPageStack::indexOf(const QWidget* page) const { return layout_->indexOf(page); }
QWidget* ShownPageStack::widget(int index) const { return layout_->widget(index); }
int ShownPageStack::count() const { return layout_->count(); }
void ShownPageStack::setCurrentIndex(int index) { layout_->setCurrentIndex(index); }
void ShownPageStack::setCurrentWidget(QWidget* page) { layout_->setCurrentWidget(page); }

}  // namespace vellumar
