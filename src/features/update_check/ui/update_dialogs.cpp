/*
 * Runs the update flow on screen. UpdateCheckCard::checkNow or checkForUpdateOnLaunch fetch
 * release information on a background job; a newer release leads to showUpdateDialog or
 * downloadAndOffer. downloadAndOffer downloads on a worker, sends progress to an
 * UpdateProgressDialog through queued calls, prepares an install plan back on the window's thread,
 * then offerInstall asks the user, backs up the ledger and handOver applies the plan on a worker.
 * The lambdas pass results between threads through shared pointers, and QPointer checks stop a
 * dialog or toast once its widget is gone. updateUiServices is the one shared table that every
 * step reads its checker, downloader, installer and launcher from.
 */
#include "features/update_check/ui/update_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>

#include "core/db/app_database.h"
#include "core/errors.h"
#include "features/settings/data/backup_repository.h"
#include "core/db/settings_repository.h"
#include "shared/state/settings_providers.h"
#include "features/settings/ui/settings_kit.h"
#include "features/update_check/data/update_settings.h"
#include "features/update_check/domain/version.h"
#include "platform/open_address.h"
#include "shared/state/app_state.h"
#include "shared/state/background_work.h"
#include "shared/state/provider_watch.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/switch_box.h"
#include "shared/state/screen_error.h"

namespace vellumar {

namespace fs = std::filesystem;

namespace {

// Cap in UTF-16 units on a failure reason shown in a dialog or toast.
constexpr int kReasonMax = 200;
const QString kRunning = QString::fromLatin1(kRunningVersion);

// What a download on a worker leaves for the window.
struct DownloadOutcome {
  // Empty when the download or its checks threw; reason then holds the text.
  std::optional<fs::path> file;
  QString reason;
};

// context may be null when the widget that asked is gone. An error thrown at once becomes a
// StateError for runWithToast; a failure reported later goes through the toastFromAnyThread
// callback.
void openPage(QWidget* context, const std::string& address) {
  runWithToast(context, [&] {
    try {
      // A browser that cannot be started says so, also when that shows only later.
      platform::openAddress(address, updateUiServices().launcher(),
                            toastFromAnyThread(context, QStringLiteral("无法打开：") + qs(address)));
    } catch (const std::exception& e) {
      throw StateError("打开失败：" + screenErrorText(e).toStdString());
    }
  });
}

// The hand-over dialog of a verified archive; true for "打开所在文件夹".
bool askHandOver(QWidget* parent, const UpdateInfo& info) {
  FormDialog dlg(parent, QStringLiteral("已下载 ") + qs(info.version));
  dlg.setObjectName(QStringLiteral("updateReadyDialog"));
  auto* text = dlg.add(roleLabel(QStringLiteral("已校验 SHA256。请退出Vellumar后解压这个压缩包，覆盖原来的安装文件夹。打开前会自动备份账本。"),
                                 "bodyMedium", nullptr, true));
  text->setObjectName(QStringLiteral("updateReadyText"));
  text->setMinimumWidth(360);
  QPushButton* later = dlg.addButton(QStringLiteral("稍后"), FormDialog::Text, "laterButton");
  QObject::connect(later, &QPushButton::clicked, &dlg, &QDialog::reject);
  QPushButton* open = dlg.addButton(QStringLiteral("打开所在文件夹"), FormDialog::Primary, "openFolderButton");
  QObject::connect(open, &QPushButton::clicked, &dlg, &QDialog::accept);
  // True only through accept, that is the "打开所在文件夹" button; "稍后" and closing the window give
  // false.
  return dlg.exec() == QDialog::Accepted;
}

// Declared ahead because the completion of offerInstall calls it.
void handOver(QWidget* context, AppState& state, std::shared_ptr<UpdateInstaller> installer, const InstallPlan& plan);

void offerInstall(QWidget* context, AppState& state, const UpdateInfo& info,
                  std::shared_ptr<UpdateInstaller> installer, const InstallPlan& plan) {
  QPointer<QWidget> mounted(context);
  // mounted is read after the modal dialog returns, because the context can be destroyed while its
  // event loop ran.
  if (!askHandOver(context, info) || !mounted) return;
  // The ledger is backed up before the archive is handed over; without a backup there is no update.
  // The copy takes a while on a large ledger: on a worker, "检查更新" held and the window saying so.
  std::vector<QPointer<QWidget>> busy;
  // Only an UpdateCheckCard context has a button to hold; another context leaves busy empty.
  if (auto* card = qobject_cast<UpdateCheckCard*>(context)) busy.push_back(card->checkButton());
  showToast(context, QStringLiteral("正在备份账本…"));
  // The completion runs later and keeps a pointer, so the AppState has to outlive this write.
  AppState* statePtr = &state;
  state.write(
      context,
      [](AppDatabase& db) {
        SettingsRepository settings(db);
        BackupRepository(db, settings).backupNow();
      },
      [mounted, statePtr, installer, plan] { handOver(mounted, *statePtr, installer, plan); },
      {.busy = std::move(busy),
       .failed = [mounted] { showToast(mounted, QStringLiteral("备份账本失败，已取消更新")); },
       .quiet = true});
}

void handOver(QWidget* context, AppState& state, std::shared_ptr<UpdateInstaller> installer, const InstallPlan& plan) {
  // A context destroyed during the backup ends the update silently.
  if (!context) return;
  QPointer<QWidget> mounted(context);
  // Shared so the worker can store the reason and the completion on the window's thread can read
  // it.
  auto reason = std::make_shared<QString>();
  // Built on the window's thread before the job starts; apply uses it for a folder that fails to
  // open.
  auto failed = toastFromAnyThread(context, QStringLiteral("无法打开：") + qs(plan.file.parent_path().string()));
  state.background().run(
      [installer, plan, reason, failed](JobContext&) {
        try {
          installer->apply(plan, failed);
        } catch (...) {
          *reason = updateFailureReason(std::current_exception());
          // Rethrown so the job counts as failed and the completion gets ok false.
          throw;
        }
      },
      JobOptions{.context = context, .quiet = true}, [mounted, reason](bool ok) {
        // Success shows nothing here; only a failure with a living widget gets the toast.
        if (!ok && mounted)
          showToast(mounted, QStringLiteral("自动更新未成功：") + *reason + QStringLiteral("，请手动下载"));
      });
}

}  // namespace

// The defaults ignore the database connection and read updateEndpoints on every call.
UpdateUiServices defaultUpdateUiServices() {
  UpdateUiServices s;
  s.checkOptions = [](AppDatabase&) {
    UpdateCheckOptions options;
    options.endpoints = updateEndpoints();
    return options;
  };
  s.downloaderSettings = [](AppDatabase&) {
    UpdateDownloaderSettings settings;
    settings.mirrors = updateEndpoints().mirrors();
    return settings;
  };
  s.installer = [] { return platformUpdateInstaller(); };
  s.launcher = []() -> platform::ProcessLauncher& { return platform::systemLauncher(); };
  return s;
}

UpdateUiServices& updateUiServices() {
  // Built on the first call; every later call returns the same object, so a member replaced
  // through it stays replaced for all callers.
  static UpdateUiServices services = defaultUpdateUiServices();
  return services;
}

QString updateFailureReason(const QString& text) {
  // size counts UTF-16 units: a 250-unit text becomes its first 200 units plus "…", 201 in all.
  if (text.size() <= kReasonMax) return text;
  QString cut = text.left(kReasonMax);
  // If unit 200 begins a surrogate pair, it is dropped too, leaving 199 units before "…".
  if (cut.back().isHighSurrogate()) cut.chop(1);  // never half a character
  return cut + QStringLiteral("…");
}

QString updateFailureReason(const std::exception_ptr& error) {
  try {
    // Rethrown only to learn the type: any std::exception gives its what() read as UTF-8, anything
    // else gives "unknown"; both go through the length cap.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return updateFailureReason(QString::fromUtf8(e.what()));
  } catch (...) {
    return updateFailureReason(QStringLiteral("unknown"));
  }
}

void showUpdateDialog(QWidget* parent, AppState& state, const UpdateInfo& info, bool downloadFailed,
                      std::function<void()> onInstall, const QString& reason) {
  (void)state;
  FormDialog dlg(parent, QStringLiteral("发现新版本 ") + qs(info.version) + QStringLiteral("（当前 v") + kRunning +
                             QStringLiteral("）"));
  dlg.setObjectName(QStringLiteral("updateDialog"));
  dlg.setMinimumWidth(420);
  if (downloadFailed) {
    // Without a reason the text has no colon part.
    const QString text = reason.isEmpty() ? QStringLiteral("自动下载未成功，请手动下载")
                                          : QStringLiteral("自动下载未成功：") + reason + QStringLiteral("。请手动下载");
    auto* label = dlg.add(roleLabel(text, "bodyMedium", nullptr, true));
    label->setObjectName(QStringLiteral("updateFailure"));
    label->setMinimumWidth(380);
  }
  // The choice is only recorded here; its action runs after exec returns, so the dialog is already
  // closed. Closing or "稍后" leaves none.
  enum class Next { none, mirror, page, install } next = Next::none;
  auto choose = [&](Next n) {
    next = n;
    dlg.accept();
  };
  QPushButton* later = dlg.addButton(QStringLiteral("稍后"), FormDialog::Text, "laterButton");
  QObject::connect(later, &QPushButton::clicked, &dlg, &QDialog::reject);
  QPushButton* mirror = dlg.addButton(QStringLiteral("国内下载"), FormDialog::Outlined, "mirrorButton");
  QObject::connect(mirror, &QPushButton::clicked, &dlg, [&] { choose(Next::mirror); });
  // Filled only when no install button follows, so exactly one button is primary.
  QPushButton* page = dlg.addButton(QStringLiteral("GitHub 下载页"), onInstall ? FormDialog::Outlined : FormDialog::Primary,
                                    "releasePageButton");
  QObject::connect(page, &QPushButton::clicked, &dlg, [&] { choose(Next::page); });
  if (onInstall) {
    QPushButton* install = dlg.addButton(QStringLiteral("下载并安装"), FormDialog::Primary, "installButton");
    QObject::connect(install, &QPushButton::clicked, &dlg, [&] { choose(Next::install); });
  }
  // Taken before exec, since the parent can be destroyed during the modal loop; openPage then gets
  // null.
  QPointer<QWidget> mounted(parent);
  dlg.exec();
  switch (next) {
    case Next::none: break;
    case Next::mirror: openPage(mounted ? mounted.data() : nullptr, info.mirrorPageUrl); break;
    case Next::page: openPage(mounted ? mounted.data() : nullptr, info.releasePageUrl); break;
    // Reachable only when onInstall was given, because only then does the install button exist.
    case Next::install: onInstall(); break;
  }
}

UpdateProgressDialog::UpdateProgressDialog(QWidget* parent, const QString& version) : QDialog(parent) {
  setObjectName(QStringLiteral("updateProgressDialog"));
  setWindowTitle(QStringLiteral("正在下载 ") + version);
  setModal(true);
  // The dialog frees itself when closed, so holders keep it in a QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(24, 20, 24, 16);
  col->setSpacing(16);
  auto* title = roleLabel(windowTitle(), "dialogTitle", this);
  col->addWidget(title);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("downloadProgress"));
  // A range of 0 to 0 makes a Qt progress bar show a busy indicator without a value.
  bar_->setRange(0, 0);
  bar_->setTextVisible(false);
  bar_->setMinimumWidth(360);
  col->addWidget(bar_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = variantButton(QStringLiteral("取消"), "", "cancelButton", this);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    // Emitted before close, because close deletes the dialog.
    emit cancelled();
    close();
  });
  buttons->addWidget(cancel_);
  col->addLayout(buttons);
}

void UpdateProgressDialog::setProgress(int64_t received, int64_t total) {
  if (total < 1) {
    bar_->setRange(0, 0);
    return;
  }
  bar_->setRange(0, 1000);
  // Scaled to thousandths: 512 of 2048 bytes gives 250; the min keeps a received count beyond
  // total at 1000.
  bar_->setValue(static_cast<int>(std::min<int64_t>(1000, received * 1000 / total)));
}

void downloadAndOffer(QWidget* context, AppState& state, const UpdateInfo& info, bool silent) {
  // One installer per download, shared by the completion, offerInstall and handOver, which all
  // outlive this call.
  std::shared_ptr<UpdateInstaller> installer(updateUiServices().installer());
  if (!installer || !info.asset) {
    showUpdateDialog(context, state, info);
    return;
  }
  // The same token goes to the dialog's cancel handler and to the job options.
  net::CancelToken cancel;
  // Set by "取消" so the completion returns without any failure dialog.
  auto userCancelled = std::make_shared<bool>(false);
  QPointer<UpdateProgressDialog> progress;
  // The launch path passes silent: no dialog, progress stays null and the worker's reports do
  // nothing.
  if (!silent) {
    progress = new UpdateProgressDialog(context ? context->window() : nullptr, qs(info.version));
    QObject::connect(progress, &UpdateProgressDialog::cancelled, progress, [cancel, userCancelled] {
      *userCancelled = true;
      cancel.cancel();
    });
    progress->show();
  }
  const UpdateAsset asset = *info.asset;
  // Copied now, so the worker calls the function as it was when the download began.
  const auto settingsOf = updateUiServices().downloaderSettings;
  QPointer<QWidget> mounted(context);
  AppState* statePtr = &state;
  state.background().run<DownloadOutcome>(
      [asset, settingsOf, progress](JobContext& job) {
        DownloadOutcome out;
        // -1 lets the first report through; with no total every step is -2, so only the first
        // report passes. With 10,000,000 bytes, one report goes out per 10,000.
        int lastStep = -1;
        try {
          // The mirrors are read here, from the worker's connection.
          out.file = UpdateDownloader(settingsOf(job.db())).download(asset, job.cancel(), [&](int64_t received, int64_t total) {
            // At most one report per thousandth, so the window's queue never floods.
            const int step = total > 0 ? static_cast<int>(received * 1000 / total) : -2;
            if (step == lastStep) return;
            lastStep = step;
            // Queued to the application object so setProgress runs on the window's thread; the
            // QPointer is read there, after a possible close.
            QMetaObject::invokeMethod(
                qApp, [progress, received, total] { if (progress) progress->setProgress(received, total); },
                Qt::QueuedConnection);
          });
        } catch (...) {
          // No exception leaves the job: a failure becomes an outcome with no file and a reason.
          out.reason = updateFailureReason(std::current_exception());
        }
        return out;
      },
      JobOptions{.context = context, .quiet = true, .cancel = cancel},
      [mounted, statePtr, info, installer, progress, userCancelled](std::optional<DownloadOutcome> outcome) {
        // After "取消", a vanished context or a job without outcome, nothing more is shown.
        if (*userCancelled || !mounted || !outcome) return;
        if (progress) progress->close();
        std::optional<InstallPlan> plan;
        QString reason = outcome->reason;
        if (outcome->file) {
          try {
            // prepare runs on the window's thread; when it throws, the downloaded file is removed,
            // and an error from that removal is ignored.
            plan = installer->prepare(*outcome->file);
          } catch (...) {
            reason = updateFailureReason(std::current_exception());
            std::error_code ec;
            fs::remove(*outcome->file, ec);
          }
        }
        if (!plan) {
          // Falls back to the release dialog, marked as failed, with the reason and no install
          // button.
          showUpdateDialog(mounted, *statePtr, info, true, {}, reason);
          return;
        }
        offerInstall(mounted, *statePtr, info, installer, *plan);
      });
}

// Builds the card: a row with the "检查更新" button wired to checkNow and a row with the launch-time
// switch, which writes its setting and is synced by update().
UpdateCheckCard::UpdateCheckCard(AppState& state, QWidget* parent) : QFrame(parent), state_(state) {
  setObjectName(QStringLiteral("updateCheckCard"));
  setProperty("role", "card");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 4, 0, 4);
  col->setSpacing(0);
  auto* row = new SettingsRow(QStringLiteral("检查更新"),
                              QStringLiteral("当前版本 v") + kRunning +
                                  QStringLiteral("，只向 GitHub 与国内镜像请求版本号和安装包，安装前校验 SHA256，不发送任何数据"),
                              this);
  row->subtitleLabel()->setWordWrap(true);
  check_ = variantButton(QStringLiteral("检查更新"), "tonal", "checkUpdateButton", row);
  connect(check_, &QPushButton::clicked, this, &UpdateCheckCard::checkNow);
  row->addTrailing(check_);
  col->addWidget(row);
  auto* switchRow = new SettingsRow(QStringLiteral("启动时自动检查并下载更新（每次启动最多一次）"), {}, this);
  auto_ = new SwitchBox(QString(), switchRow);
  auto_->setObjectName(QStringLiteral("autoCheckSwitch"));
  auto_->setAccessibleName(switchRow->titleLabel()->text());
  // QCheckBox::clicked fires only on a user click, so setChecked in update() never starts another
  // write.
  connect(auto_, &QCheckBox::clicked, this, [this](bool on) {
    // The switch shows what is stored, also after a failure.
    state_.write(
        this,
        [on](AppDatabase& db) {
          SettingsRepository settings(db);
          UpdateCheckService(settings).setAutoCheck(on);
        },
        {}, {.failed = [this] { update(); }});
  });
  switchRow->addTrailing(auto_);
  col->addWidget(switchRow);
  // Any change of the stored setting, from here or elsewhere, redraws the card.
  onProvidersChanged(this, {state_.get(settingProvider, UpdateCheckService::kAutoCheckKey)}, [this] { update(); });
  update();
}

void UpdateCheckCard::update() {
  auto* setting = state_.get(settingProvider, UpdateCheckService::kAutoCheckKey);
  // On only when the setting has data equal to "on"; a missing setting shows off.
  auto_->setChecked(setting->hasData() && *setting->value() == SettingValue("on"));
  check_->setText(checking_ ? QStringLiteral("检查中…") : QStringLiteral("检查更新"));
  check_->setEnabled(!checking_);
}

void UpdateCheckCard::checkNow() {
  // Guards against a second check while one runs, besides the disabled button.
  if (checking_) return;
  checking_ = true;
  update();
  const auto optionsOf = updateUiServices().checkOptions;
  QPointer<UpdateCheckCard> self(this);
  state_.background().run<UpdateInfo>(
      [optionsOf](JobContext& job) {
        UpdateCheckOptions o = optionsOf(job.db());
        o.cancel = job.cancel();
        return fetchLatest(o);
      },
      JobOptions{.context = this, .quiet = true}, [self](std::optional<UpdateInfo> found) {
        if (!self) return;
        self->checking_ = false;
        self->update();
        // An empty result means the job failed, for example fetchLatest threw.
        if (!found) {
          showToast(self, QStringLiteral("检查更新失败，请稍后再试"));
          return;
        }
        // A version that cannot be read, such as "1.0.5-beta", also counts as up to date.
        if (!isNewerVersion(found->version, kRunningVersion)) {
          showToast(self, QStringLiteral("已是最新版本"));
          return;
        }
        std::function<void()> install;
        // installer() is called only to learn whether this platform has one; that instance is
        // discarded.
        if (found->asset && updateUiServices().installer()) {
          const UpdateInfo info = *found;
          AppState* state = &self->state_;
          QPointer<UpdateCheckCard> card = self;
          install = [card, state, info] {
            // The card may be gone by the time the button is pressed; then nothing starts.
            if (card) downloadAndOffer(card, *state, info, false);
          };
        }
        showUpdateDialog(self, self->state_, *found, false, install);
      });
}

void checkForUpdateOnLaunch(QWidget* context, AppState& state) {
  const auto optionsOf = updateUiServices().checkOptions;
  QPointer<QWidget> mounted(context);
  AppState* statePtr = &state;
  state.background().run<std::optional<UpdateInfo>>(
      [optionsOf](JobContext& job) {
        UpdateCheckOptions o = optionsOf(job.db());
        o.cancel = job.cancel();
        SettingsRepository settings(job.db());
        // Empty inner result: the service gave no release to offer; empty outer result: the job
        // failed.
        return UpdateCheckService(settings, o).checkOnLaunchIfEnabled();
      },
      JobOptions{.context = context, .quiet = true}, [mounted, statePtr](std::optional<std::optional<UpdateInfo>> found) {
        if (!mounted || !found || !*found) return;
        // Silent: no progress dialog; the user only sees the hand-over or release dialog at the
        // end.
        downloadAndOffer(mounted, *statePtr, **found, true);
      });
}

}  // namespace vellumar
