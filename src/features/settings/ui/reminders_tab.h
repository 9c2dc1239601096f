#pragma once
// The settings tab "提醒": the watch-list export's switch, the three reminder parameters that go
// into the file, the file's path, the last export and error, and "立即导出". Where the export is
// not supported, the tab says so first and every control is disabled.
#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vellumar {

class AppState;

// "最近导出：" + the last export (or "尚未导出") + "；最近错误：" + the error when there is one.
QString watchlistStatusText(const QString& lastAt, const QString& lastError);

class RemindersTab : public QWidget {
  Q_OBJECT
 public:
  explicit RemindersTab(AppState& state, QWidget* parent = nullptr);

  // Checks the three fields (a toast for the first failing check) and stores them on a worker;
  // once stored, with the export a pass that honours the switch, then `then`. False when a check
  // failed (nothing is stored).
  bool saveFields(bool withExport, std::function<void()> then = {});
  void setExportEnabled(bool on);
  void exportNow();

  QCheckBox* exportSwitch() const { return switch_; }
  QLineEdit* movePctField() const { return movePct_; }
  QLineEdit* remindDaysField() const { return remindDays_; }
  QLineEdit* reviewDayField() const { return reviewDay_; }
  QPushButton* exportButton() const { return export_; }
  QLabel* statusLabel() const { return status_; }
  QLabel* unsupportedLabel() const { return unsupported_; }
  QLabel* pathLabel() const { return path_; }
  bool supported() const { return supported_; }

 private:
  void load();
  void updateStatus();

  AppState& state_;
  bool supported_;
  bool edited_ = false;
  bool exporting_ = false;
  QLabel* unsupported_ = nullptr;
  QLabel* path_ = nullptr;
  QCheckBox* switch_;
  QLineEdit* movePct_;
  QLineEdit* remindDays_;
  QLineEdit* reviewDay_;
  QLabel* status_;
  QPushButton* export_;
};

}  // namespace vellumar
