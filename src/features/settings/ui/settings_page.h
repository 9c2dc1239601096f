#pragma once
// The settings page at "/settings": for now a plain tab container holding the settings tabs that
// exist. A tab adds itself with one line in its own source file:
//   static const bool kTab = registerSettingsTab(40, "周期记账", [](AppState& s) { return new RecurringTab(s); });
// Tabs appear by ascending order key.
#include <QString>
#include <QWidget>

#include <functional>

class QTabWidget;

namespace vellumar {

class AppState;

using SettingsTabFactory = std::function<QWidget*(AppState&)>;
bool registerSettingsTab(int order, const QString& label, SettingsTabFactory factory);

class SettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsPage(AppState& state, QWidget* parent = nullptr);
  QTabWidget* tabs() const { return tabs_; }

 private:
  QTabWidget* tabs_;
};

}  // namespace vellumar
