#pragma once
// The body of a tabbed page: shows the page at the tab bar's current index; every page stays
// built (and keeps its state) while hidden.
#include <QList>
#include <QStackedWidget>
#include <QTabBar>

namespace vellumar {

class TabContent : public QStackedWidget {
  Q_OBJECT
 public:
  TabContent(const QList<QWidget*>& pages, QTabBar* controller, QWidget* parent = nullptr);
};

}  // namespace vellumar
