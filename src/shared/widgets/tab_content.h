#pragma once
// The body of a tabbed page: shows the page at the tab bar's current index. A page is made the
// first time it is shown or asked for (page()), not with the tabbed page: opening a page with ten
// tabs builds one of them, and the others cost nothing until the user picks them. Once made, a
// page stays built (and keeps its state) while hidden.
#include <QList>
#include <QStackedWidget>
#include <QString>
#include <QTabBar>

#include <functional>
#include <vector>

namespace vellumar {

class TabContent : public QStackedWidget {
  Q_OBJECT
 public:
  struct Page {
    QString label;  // for the error written when making the page fails
    std::function<QWidget*()> make;
  };
  // The page at the controller's current index is made now; every other one when it is first
  // shown. Without a controller, the first page is made now.
  TabContent(QTabBar* controller, std::vector<Page> pages, QWidget* parent = nullptr);
  // Pages built already.
  TabContent(const QList<QWidget*>& pages, QTabBar* controller, QWidget* parent = nullptr);
  // The page at the index, made now when it was not yet; null when out of range.
  QWidget* page(int index);
  bool isMade(int index) const;

 private:
  void follow(QTabBar* controller);
  void showPage(int index);

  std::vector<Page> pages_;
  std::vector<bool> made_;
};

}  // namespace vellumar
