#pragma once
// The settings page at "/settings": the title "设置", a tab bar of the settings tabs in the order of
// the list it is given (app/pages.cpp holds that list) and their contents. A tab is built when it
// is first shown (or asked for) and then stays alive while the page lives, so switching tabs keeps
// each tab's state (scroll position, typed text, a running refresh). A new page opens on the first
// tab.
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QTabBar;

namespace vellumar {

class AppState;
class TabContent;

struct SettingsTab {
  QString label;
  std::function<QWidget*(AppState&)> make;
};

class SettingsPage : public QWidget {
  Q_OBJECT
 public:
  SettingsPage(AppState& state, const std::vector<SettingsTab>& tabs, QWidget* parent = nullptr);
  QTabBar* tabBar() const { return bar_; }
  TabContent* content() const { return content_; }
  // The content of the tab with this label (built now when it was not yet), or null.
  QWidget* tab(const QString& label) const;

 private:
  QStringList labels_;
  QTabBar* bar_;
  TabContent* content_;
};

}  // namespace vellumar
