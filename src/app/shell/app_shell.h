#pragma once
// The shell around every page: the navigation rail (destinations in the saved order, the privacy
// toggle and the agent-write badge at its bottom), a 1-pixel divider and the current page. It
// rebuilds the page when the location or privacy mode changes, and runs the start-up tasks once
// after the window's first frame has been painted.
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QScrollArea;

#include <vector>

#include "app/pages.h"
#include "app/router.h"

namespace vellumar {

class AppState;
class NavRailList;

class AppShell : public QWidget {
  Q_OBJECT
 public:
  AppShell(AppState& state, Router& router, PageList pages, QWidget* parent = nullptr);

  NavRailList* rail() const { return rail_; }
  QWidget* currentPage() const { return page_; }
  // Scrolls the page when the window is smaller than the page can be.
  QScrollArea* pageScroll() const { return pageScroll_; }
  const std::vector<AppDestination>& destinations() const { return destinations_; }
  // Whether the start-up sequence runs after the first frame (tests turn it off).
  void setRunStartupTasks(bool on) { runStartup_ = on; }

 signals:
  // The start-up tasks finished; `messages` is what their toast showed (empty: no toast).
  void startupFinished(const QStringList& messages);
  void pageRebuilt();

 protected:
  void showEvent(QShowEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void rebuildRail();
  void rebuildPage();
  void runStartup();
  void onReordered(int oldIndex, int newIndex);

  AppState& state_;
  Router& router_;
  PageList pages_;
  NavRailList* rail_;
  QWidget* privacyToggle_;
  QScrollArea* pageScroll_;
  QWidget* pageHost_;
  QPointer<QWidget> page_;
  std::vector<AppDestination> destinations_;
  bool privacy_ = false;
  bool startupScheduled_ = false;
  bool runStartup_ = true;
};

}  // namespace vellumar
