#pragma once
// The settings tab "数据": the two privacy switches, automatic and manual backups, restoring from a
// backup (staged for the next start), the bill import and the CSV export of the current ledger.
#include <QString>
#include <QWidget>

#include <functional>

#include "features/settings/data/backup_repository.h"

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace vellumar {

class AppState;

// The file and folder choosers of the tab; tests replace them. An empty text is a cancel.
struct DataTabChoosers {
  std::function<QString(QWidget* parent)> backupFolder;
  std::function<QString(QWidget* parent)> restoreFile;
  std::function<QString(QWidget* parent, const QString& suggestedName)> exportFile;
};
DataTabChoosers defaultDataTabChoosers();

// A listed automatic backup's size as the row shows it: "N KB" read from the file now, "—" when
// the file is gone.
QString autoBackupSizeText(const std::string& path);

class DataTab : public QWidget {
  Q_OBJECT
 public:
  explicit DataTab(AppState& state, QWidget* parent = nullptr);

  DataTabChoosers choosers = defaultDataTabChoosers();

  // "立即备份到…": a folder of the user's choice, on a worker.
  void backupToFolder();
  // Confirmation, staging on a worker (the backup buttons held, the progress in words), then the
  // restart dialog.
  void restoreFrom(const QString& path);
  // "导出当前账本流水 CSV…".
  void exportCsv();
  // Reads the automatic backups and the switch again (on a worker).
  void reloadBackups();

  QCheckBox* privacySwitch() const { return privacy_; }
  QCheckBox* hideNamesSwitch() const { return hideNames_; }
  QCheckBox* autoBackupSwitch() const { return autoBackup_; }
  QWidget* autoBackupList() const { return autoList_; }
  QLabel* progressLabel() const { return progress_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void updatePrivacy();
  void showBackups(const std::vector<BackupFileInfo>& files);
  void showRestartDialog();

  AppState& state_;
  QCheckBox* privacy_;
  QCheckBox* hideNames_;
  QCheckBox* autoBackup_;
  QLabel* autoDir_;
  QWidget* autoList_;
  QVBoxLayout* autoListLayout_;
  QWidget* backupButton_;
  QWidget* restoreButton_;
  QLabel* progress_;
};

}  // namespace vellumar
