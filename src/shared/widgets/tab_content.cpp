#include "shared/widgets/tab_content.h"

namespace vellumar {

TabContent::TabContent(const QList<QWidget*>& pages, QTabBar* controller, QWidget* parent) : QStackedWidget(parent) {
  for (QWidget* p : pages) addWidget(p);
  if (controller) {
    if (controller->currentIndex() >= 0 && controller->currentIndex() < count())
      setCurrentIndex(controller->currentIndex());
    connect(controller, &QTabBar::currentChanged, this, [this](int i) {
      if (i >= 0 && i < count()) setCurrentIndex(i);
    });
  }
}

}  // namespace vellumar
