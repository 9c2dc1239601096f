#pragma once
// The settings page at "/settings": a tab container holding the settings tabs that exist, in the
// order of the list it is given (app/pages.cpp holds that list).
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QTabWidget;

namespace vellumar {

class AppState;

struct SettingsTab {
  QString label;
  std::function<QWidget*(AppState&)> make;
};

class SettingsPage : public QWidget {
  Q_OBJECT
 public:
  SettingsPage(AppState& state, const std::vector<SettingsTab>& tabs, QWidget* parent = nullptr);
  QTabWidget* tabs() const { return tabs_; }

 private:
  QTabWidget* tabs_;
};

}  // namespace vellumar
