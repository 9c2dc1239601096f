#pragma once
// The update card of the about tab and the dialogs of a found release: the release dialog, the
// download with its progress dialog, and the hand-over of the verified archive after a backup of
// the ledger.
//
//   showUpdateDialog(this, info);                             // "稍后", "国内下载", "GitHub 下载页"
//   downloadAndOffer(this, state, info, /*silent=*/false);   // progress, then the hand-over dialog
//
// Network, downloads and the hand-over run on workers (AppState::background); every dialog and
// toast after one is shown only while the screen that started it still exists.
#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "features/update_check/data/update_check.h"
#include "features/update_check/data/update_downloader.h"
#include "features/update_check/data/update_installer.h"
#include "platform/process_launcher.h"

class QCheckBox;
class QProgressBar;
class QPushButton;

namespace vellumar {

class AppDatabase;
class AppState;

// Where the update screens find what they talk to. The defaults: the program's own addresses
// (updateEndpoints), the downloads folder, this platform's installer and launcher. Tests
// replace members and restore them.
struct UpdateUiServices {
  // Called on a worker with its connection.
  std::function<UpdateCheckOptions(AppDatabase&)> checkOptions;
  std::function<UpdateDownloaderSettings(AppDatabase&)> downloaderSettings;
  // Null where the platform has no installer (then no "下载并安装" is offered).
  std::function<std::unique_ptr<UpdateInstaller>()> installer;
  // Opens the mirror's or the code host's page.
  std::function<platform::ProcessLauncher&()> launcher;
};
UpdateUiServices& updateUiServices();
UpdateUiServices defaultUpdateUiServices();

// The reason of a failure as the dialogs show it: a state error's message, else the error's text;
// beyond 200 UTF-16 units the first 200 and "…".
QString updateFailureReason(const QString& text);
QString updateFailureReason(const std::exception_ptr& error);

// The dialog of a found release. Buttons in order: "稍后"; "国内下载" (outlined); then, without
// onInstall, a filled "GitHub 下载页"; with it, an outlined "GitHub 下载页" and a filled "下载并安装".
// Modal; returns when it closes.
void showUpdateDialog(QWidget* parent, AppState& state, const UpdateInfo& info, bool downloadFailed = false,
                      std::function<void()> onInstall = {}, const QString& reason = {});

// Downloads the release's archive (with a progress dialog unless silent), then offers the
// hand-over; a release without archive, or a platform without installer, gets the release dialog.
void downloadAndOffer(QWidget* context, AppState& state, const UpdateInfo& info, bool silent);

// The progress dialog of a download: "正在下载 " + version, a bar (moving without a total) and
// "取消". Not closed by a click outside.
class UpdateProgressDialog : public QDialog {
  Q_OBJECT
 public:
  UpdateProgressDialog(QWidget* parent, const QString& version);
  // received / total; a total below 1 makes the bar move without a value.
  void setProgress(int64_t received, int64_t total);
  QProgressBar* bar() const { return bar_; }
  QPushButton* cancelButton() const { return cancel_; }

 signals:
  void cancelled();

 private:
  QProgressBar* bar_;
  QPushButton* cancel_;
};

// "检查更新" with the launch-time switch.
class UpdateCheckCard : public QFrame {
  Q_OBJECT
 public:
  explicit UpdateCheckCard(AppState& state, QWidget* parent = nullptr);
  void checkNow();
  bool checking() const { return checking_; }
  QPushButton* checkButton() const { return check_; }
  QCheckBox* autoSwitch() const { return auto_; }

 private:
  void update();

  AppState& state_;
  QPushButton* check_;
  QCheckBox* auto_;
  bool checking_ = false;
};

// The launch-time check: when update_auto_check is on, asks on a worker and, with a newer release,
// downloads it silently and offers it. Called once by the shell after its start-up toast.
void checkForUpdateOnLaunch(QWidget* context, AppState& state);

}  // namespace vellumar
