#pragma once
// The reports page at "/reports": the title "报表", the range selector (近 6 / 12 / 24 月) shown on
// every tab, and seven tabs in a start-aligned scrolling tab bar. A tab is built when it is first
// shown and then keeps its state while another is shown. The page's own tabs: asset distribution,
// net-worth trend, income-and-expense trend and composition; the others are built in their own
// files and named in reportTabs().
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

#include "core/model/enums.h"

class QTabBar;

namespace vellumar {

class AppState;
class AsyncView;
class MonthSwitcher;
class SegmentedButtons;
class TabContent;

struct ReportTab {
  QString label;
  std::function<QWidget*(AppState&)> make;
};

// The seven tabs in their order.
std::vector<ReportTab> reportTabs();

class ReportsPage : public QWidget {
  Q_OBJECT
 public:
  explicit ReportsPage(AppState& state, QWidget* parent = nullptr);
  QTabBar* tabBar() const { return tabBar_; }
  SegmentedButtons* rangeSelector() const { return range_; }
  // The tab's page by label (built now when it was not yet), or null.
  QWidget* tab(const QString& label) const;

 private:
  QTabBar* tabBar_;
  SegmentedButtons* range_;
  QStringList labels_;
  TabContent* content_;
};

// "资产分布": the positive groups of the balance summary as a donut and a table.
class AssetShareTab : public QWidget {
  Q_OBJECT
 public:
  explicit AssetShareTab(AppState& state, QWidget* parent = nullptr);
  AsyncView* view() const { return view_; }

 private:
  AsyncView* view_;
};

// "净资产趋势": month-end net worth of the range.
class NetWorthTab : public QWidget {
  Q_OBJECT
 public:
  explicit NetWorthTab(AppState& state, QWidget* parent = nullptr);
  AsyncView* view() const { return view_; }

 private:
  AsyncView* view_;
};

// "收支趋势": income and expense per month of the range.
class FlowTab : public QWidget {
  Q_OBJECT
 public:
  explicit FlowTab(AppState& state, QWidget* parent = nullptr);
  AsyncView* view() const { return view_; }

 private:
  AsyncView* view_;
};

// "收支构成": one month's expense or income by top-level category.
class ShareTab : public QWidget {
  Q_OBJECT
 public:
  explicit ShareTab(AppState& state, QWidget* parent = nullptr);
  AsyncView* view() const { return view_; }
  MonthSwitcher* monthSwitcher() const { return month_; }
  SegmentedButtons* typeSelector() const { return type_; }

 private:
  void rebuild();

  AppState& state_;
  MonthSwitcher* month_;
  SegmentedButtons* type_;
  AsyncView* view_;
};

}  // namespace vellumar
