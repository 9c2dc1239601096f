#pragma once
// The body of a tabbed page: shows the page at the tab bar's current index. Only the page shown is
// made with the tabbed page; once it is on screen, the others are made hidden, one per turn of the
// event loop, so opening a page with ten tabs never holds the window for all ten at once, and each
// tab is ready (its data read) when the user picks it. A page is made at once when it is shown or
// asked for (page()) before its turn. Once made, a page stays built (and keeps its state) while
// hidden.
#include <QList>
#include <QString>
#include <QTabBar>

#include <functional>
#include <vector>

#include "shared/widgets/shown_page_stack.h"

namespace vellumar {

class TabContent : public ShownPageStack {
  Q_OBJECT
 public:
  struct Page {
    QString label;  // for the error written when making the page fails
    std::function<QWidget*()> make;
  };
  // The page at the controller's current index is made now, every other one later (see above).
  // Without a controller, the first page is made now.
  TabContent(QTabBar* controller, std::vector<Page> pages, QWidget* parent = nullptr);
  // Pages built already.
  TabContent(const QList<QWidget*>& pages, QTabBar* controller, QWidget* parent = nullptr);
  // The page at the index, made now when it was not yet; null when out of range.
  QWidget* page(int index);
  bool isMade(int index) const;

 protected:
  void showEvent(QShowEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void follow(QTabBar* controller);
  void showPage(int index);
  void postNext(int hops);

  std::vector<Page> pages_;
  std::vector<bool> made_;
  bool posted_ = false;
};

// The tab bar of a tabbed page: labels at the start of the line, whole (never elided). A bar too
// narrow for them at their padding (a scale of 2) sets them closer ("dense", half the room beside
// each label), so that they all still fit; narrower yet, the labels scroll between two arrows.
class PageTabBar : public QTabBar {
  Q_OBJECT
 public:
  // What the dense labels give up beside each tab (the style sheet's two paddings).
  static constexpr int kDenseSaving = 16;
  explicit PageTabBar(const char* objectName, QWidget* parent = nullptr);
  bool isDense() const { return property("dense").toBool(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void tabInserted(int index) override;

 private:
  void fitLabels();
};

}  // namespace vellumar
