/*
 * Builds the data tab from three cards: privacy, backups, and import/export, each wired to
 * AppState's database access. Short changes, such as the auto-backup switch and restore staging,
 * go through state_.write, while the backup list is read through state_.read. The manual backup
 * and the CSV export run as background jobs wrapped by catching, so their callbacks receive either
 * a value or error text. The backup list and auto switch are re-read on construction, on every
 * show and after each switch change, while the privacy switches follow their providers. QPointer
 * guards protect code that runs after a dialog or a job.
 */
#include "features/settings/ui/data_tab.h"

#include <QCheckBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>

#include "core/db/app_database.h"
#include "core/error_text.h"
#include "core/errors.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/import/ui/import_dialog.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/settings/data/csv_export.h"
#include "features/settings/domain/transactions_csv.h"
#include "core/db/settings_repository.h"
#include "shared/state/settings_providers.h"
#include "features/settings/ui/settings_kit.h"
#include "shared/state/app_state.h"
#include "shared/state/background_work.h"
#include "shared/state/provider_watch.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/file_dialogs.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/switch_box.h"

namespace vellumar {

namespace {

// A switch row: the text (and an optional subtitle) with the switch at the end.
QCheckBox* switchRow(QVBoxLayout* col, QWidget* parent, const QString& text, const QString& subtitle,
                     const char* objectName, QLabel** subtitleLabel = nullptr) {
  auto* row = new SettingsRow(text, subtitle, parent);
  row->layout()->setContentsMargins(0, 4, 0, 4);
  row->titleLabel()->setWordWrap(true);
  row->subtitleLabel()->setWordWrap(true);
  auto* box = new SwitchBox(QString(), row);
  box->setObjectName(QString::fromLatin1(objectName));
  box->setAccessibleName(text);
  row->addTrailing(box);
  col->addWidget(row);
  // Handing back the subtitle label lets the caller rewrite it later, as the backup card does with
  // the folder location.
  if (subtitleLabel) *subtitleLabel = row->subtitleLabel();
  return box;
}

// A job's result or its error text, so the tab can say what failed.
template <class T>
struct Outcome {
  // Set only when the work returned normally; error stays empty in that case.
  std::optional<T> value;
  QString error;
};

// Wraps a job so any std::exception is caught inside the worker and turned into Outcome::error,
// leaving value empty.
template <class T>
std::function<Outcome<T>(JobContext&)> catching(std::function<T(JobContext&)> work) {
  return [work = std::move(work)](JobContext& job) {
    Outcome<T> out;
    try {
      out.value = work(job);
    } catch (const std::exception& e) {
      // A full disk or a folder without rights in words; the original on standard error.
      out.error = QString::fromStdString(errorText(e));
      std::fprintf(stderr, "vellumar: %s\n", e.what());
    }
    return out;
  };
}

}  // namespace

// The real dialogs: a folder for a manual backup, a .sqlite file to restore and a .csv target with
// a suggested name.
DataTabChoosers defaultDataTabChoosers() {
  DataTabChoosers c;
  c.backupFolder = [](QWidget* parent) {
    return chooseFolder(parent, QStringLiteral("立即备份到"), QStringLiteral("备份到这里"));
  };
  c.restoreFile = [](QWidget* parent) {
    return chooseOpenFile(parent, QStringLiteral("从备份文件恢复"), QStringLiteral("账本备份 (*.sqlite)"));
  };
  c.exportFile = [](QWidget* parent, const QString& suggested) {
    return chooseSaveFile(parent, QStringLiteral("导出当前账本流水 CSV"), suggested, QStringLiteral("CSV (*.csv)"));
  };
  return c;
}

QString autoBackupSizeText(const std::string& path) {
  std::error_code ec;
  // The non-throwing overload is used, so a file removed between listing and drawing shows "—"
  // instead of raising.
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? QStringLiteral("—") : qs(backupSizeText(size));
}

DataTab::DataTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("dataTab"));
  QVBoxLayout* col = scrollingTabColumn(this);
  QWidget* column = col->parentWidget();

  QVBoxLayout* privacyCol = nullptr;
  col->addWidget(makeTitledCard(QStringLiteral("打码模式（截图 / 宣传用）"), column, &privacyCol));
  privacy_ = switchRow(privacyCol, column, QStringLiteral("打码模式：界面金额显示为 ***，图表保留形状"),
                       QStringLiteral("侧栏底部的眼睛按钮可随时切换；不影响快照、导出与 AI Agent 读到的数据"), "privacySwitch");
  hideNames_ = switchRow(privacyCol, column, QStringLiteral("同时隐藏账户名与机构名（显示为「账户 A / B」）"), {},
                         "hideNamesSwitch");
  // clicked fires only on user action, not on setChecked, so updatePrivacy below can set the
  // switches without writing the setting back.
  connect(privacy_, &QCheckBox::clicked, this, [this](bool on) {
    setPrivacyMode(state_, on, this);
  });
  connect(hideNames_, &QCheckBox::clicked, this, [this](bool on) {
    setPrivacyHideNames(state_, on, this);
  });

  QVBoxLayout* backupCol = nullptr;
  col->addWidget(makeTitledCard(QStringLiteral("备份"), column, &backupCol));
  autoBackup_ = switchRow(backupCol, column, QStringLiteral("自动备份（每 7 天一次，保留最近 10 份）"),
                          QStringLiteral("位置：…"), "autoBackupSwitch", &autoDir_);
  autoDir_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  autoDir_->setObjectName(QStringLiteral("autoBackupDir"));
  autoBackup_->setChecked(true);  // on unless stored off; the stored value follows from a worker
  connect(autoBackup_, &QCheckBox::clicked, this, [this](bool on) {
    // The switch shows what was stored, also after a failure.
    state_.write(
        this,
        [on](AppDatabase& db) {
          SettingsRepository settings(db);
          BackupRepository(db, settings).setAutoEnabled(on);
        },
        [this] { reloadBackups(); }, {.failed = [this] { reloadBackups(); }});
  });
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  auto* backupNow = variantButton(QStringLiteral("立即备份到…"), "filled", "backupToButton", column, QStringLiteral("backup"));
  connect(backupNow, &QPushButton::clicked, this, &DataTab::backupToFolder);
  buttons->addWidget(backupNow);
  // Both buttons are kept so restoreFrom can hold them busy during staging.
  backupButton_ = backupNow;
  auto* restore = variantButton(QStringLiteral("从备份文件恢复…"), "outlined", "restoreButton", column, QStringLiteral("restore"));
  restoreButton_ = restore;
  connect(restore, &QPushButton::clicked, this, [this] {
    const QString path = choosers.restoreFile(this);
    // An empty path from the chooser means cancel, and nothing happens.
    if (!path.isEmpty()) restoreFrom(path);
  });
  buttons->addWidget(restore);
  buttons->addStretch(1);
  backupCol->addLayout(buttons);
  // Stays hidden until a restore starts staging and is hidden again when staging ends either way.
  progress_ = roleLabel(QString(), "bodyMedium", column, true);
  progress_->setObjectName(QStringLiteral("backupProgress"));
  progress_->hide();
  backupCol->addWidget(progress_);
  backupCol->addWidget(roleLabel(QStringLiteral("提示：选择 iCloud Drive / OneDrive 等同步盘里的文件夹作为手动备份位置，即可获得云端备份。"),
                                 "bodySmall", column, true));
  // Container whose contents showBackups throws away and rebuilds on every reload.
  autoList_ = new QWidget(column);
  autoList_->setObjectName(QStringLiteral("autoBackupList"));
  autoListLayout_ = new QVBoxLayout(autoList_);
  autoListLayout_->setContentsMargins(0, 0, 0, 0);
  autoListLayout_->setSpacing(0);
  backupCol->addWidget(autoList_);

  QVBoxLayout* ioCol = nullptr;
  col->addWidget(makeTitledCard(QStringLiteral("导入与导出"), column, &ioCol));
  auto* ioButtons = new QHBoxLayout;
  ioButtons->setSpacing(12);
  auto* import = variantButton(QStringLiteral("导入支付宝 / 微信账单…"), "filled", "importBillsButton", column,
                               QStringLiteral("upload"));
  connect(import, &QPushButton::clicked, this, [this] { showImportDialog(this, state_); });
  ioButtons->addWidget(import);
  auto* exportButton = variantButton(QStringLiteral("导出当前账本流水 CSV…"), "outlined", "exportCsvButton", column,
                                     QStringLiteral("download"));
  connect(exportButton, &QPushButton::clicked, this, &DataTab::exportCsv);
  ioButtons->addWidget(exportButton);
  ioButtons->addStretch(1);
  ioCol->addLayout(ioButtons);
  ioCol->addWidget(roleLabel(QStringLiteral("导出不受打码影响，始终是原值"), "bodySmall", column));
  col->addStretch(1);

  // Privacy follows two providers; the backup state has no provider here and is read directly by
  // reloadBackups.
  onProvidersChanged(this, {state_.get(privacyModeProvider), state_.get(privacyHideNamesProvider)},
                     [this] { updatePrivacy(); });
  updatePrivacy();
  reloadBackups();
}

void DataTab::updatePrivacy() {
  auto* privacy = state_.get(privacyModeProvider);
  auto* hide = state_.get(privacyHideNamesProvider);
  // A value not yet loaded counts as off, for both switches.
  const bool on = privacy->hasData() && *privacy->value();
  privacy_->setChecked(on);
  hideNames_->setChecked(hide->hasData() && *hide->value());
  hideNames_->setEnabled(on);  // greyed out, still showing the stored value, while privacy is off
}

void DataTab::showEvent(QShowEvent* event) {
  // Base handling first, then a fresh read, so every time the tab is shown it lists the backups
  // currently on disk.
  QWidget::showEvent(event);
  reloadBackups();
}

void DataTab::reloadBackups() {
  // Defaults for a failed folder lookup: no folder, enabled true, no files.
  struct Listed {
    std::optional<std::string> dir;
    bool enabled = true;
    std::vector<BackupFileInfo> files;
  };
  state_.read<Listed>(
      this,
      [](AppDatabase& db) {
        SettingsRepository settings(db);
        BackupRepository repo(db, settings);
        Listed out;
        // A folder lookup that throws is only logged; the label then shows "…" while the switch
        // and file list are still read.
        try {
          out.dir = repo.autoDir();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "vellumar: %s\n", e.what());
        }
        out.enabled = repo.autoEnabled();
        out.files = repo.listAutoBackups();
        return out;
      },
      [this](Listed listed) {
        autoDir_->setText(QStringLiteral("位置：") + (listed.dir ? qs(*listed.dir) : QStringLiteral("…")));
        autoBackup_->setChecked(listed.enabled);
        showBackups(listed.files);
      },
      /*quiet=*/true);
}

void DataTab::showBackups(const std::vector<BackupFileInfo>& files) {
  // Every item is removed; widgets are hidden at once and deleted later, so none is destroyed
  // while an event of its own is still being handled. Spacer items have no widget and are freed by
  // delete item.
  while (QLayoutItem* item = autoListLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  if (files.empty()) return;  // no heading for an empty list
  auto* heading = roleLabel(QStringLiteral("最近的自动备份"), "titleMedium", autoList_);
  heading->setObjectName(QStringLiteral("autoBackupHeading"));
  autoListLayout_->addSpacing(8);
  autoListLayout_->addWidget(heading);
  for (const BackupFileInfo& f : files) {
    // The size text is read from disk on this thread each time the list is drawn.
    auto* row = new SettingsRow(qs(f.name), autoBackupSizeText(f.path), autoList_);
    row->setObjectName(QStringLiteral("autoBackupRow"));
    row->layout()->setContentsMargins(0, 2, 0, 2);
    auto* restore = variantButton(QStringLiteral("恢复"), "", "restoreAutoBackup", row);
    const QString path = qs(f.path);
    // Each restore button carries its own copy of its file path.
    connect(restore, &QPushButton::clicked, this, [this, path] { restoreFrom(path); });
    row->addTrailing(restore);
    autoListLayout_->addWidget(row);
  }
}

void DataTab::backupToFolder() {
  const QString folder = choosers.backupFolder(this);
  if (folder.isEmpty()) return;
  // The job finishes later, so the callback checks self before touching the tab.
  QPointer<DataTab> self(this);
  const std::string target = str(folder);
  state_.background().run<Outcome<std::string>>(
      catching<std::string>([target](JobContext& job) {
        SettingsRepository settings(job.db());
        return BackupRepository(job.db(), settings).backupTo(target);
      }),
      JobOptions{.context = this, .quiet = true}, [self](std::optional<Outcome<std::string>> out) {
        // An empty outcome or a destroyed tab ends the callback without a toast.
        if (!self || !out) return;
        if (out->value) showToast(self, QStringLiteral("已备份到 ") + qs(*out->value));
        else showToast(self, QStringLiteral("备份失败：") + out->error);
      });
}

void DataTab::restoreFrom(const QString& path) {
  QPointer<DataTab> self(this);
  // Only the file name, not the full path, appears in the confirmation.
  const QString name = qs(std::filesystem::path(str(path)).filename().string());
  const QString message = QStringLiteral("将用「") + name +
                          QStringLiteral("」替换当前全部数据（所有账本），下次启动软件时生效。\n当前数据库不会删除，会改名保留在数据目录。");
  if (!confirmDialog(this, QStringLiteral("从备份恢复"), message, ConfirmOptions{QStringLiteral("确认恢复"), true})) return;
  // The confirmation ran its own event loop, so the tab may be gone by now.
  if (!self) return;
  // Staging copies the whole file: on a worker, the buttons held and the tab saying so. A refused
  // file shows its validation message; a failed copy says what failed.
  progress_->setText(QStringLiteral("正在暂存备份「") + name + QStringLiteral("」…"));
  progress_->show();
  state_.write(
      this,
      [file = str(path)](AppDatabase& db) {
        SettingsRepository settings(db);
        try {
          BackupRepository(db, settings).restoreOnNextLaunch(file);
        } catch (const StateError& e) {
          // The validation messages stand as they are; a failed copy says what failed.
          static const std::string kStaging = "暂存备份失败：";
          const std::string message = e.what();
          // rfind with position 0 tests for the prefix: "暂存备份失败：磁盘已满" becomes "恢复失败：磁盘已满", while
          // any other StateError is rethrown unchanged.
          if (message.rfind(kStaging, 0) == 0) throw StateError("恢复失败：" + message.substr(kStaging.size()));
          throw;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "vellumar: %s\n", e.what());
          // Any other exception is logged with its original text and reported with errorText's
          // wording.
          throw StateError("恢复失败：" + errorText(e));
        }
      },
      [this] {
        progress_->hide();
        showRestartDialog();
      },
      {.busy = {backupButton_, restoreButton_, autoList_}, .failed = [this] { progress_->hide(); }});
}

void DataTab::showRestartDialog() {
  FormDialog dlg(this, QStringLiteral("请重启软件"));
  dlg.setObjectName(QStringLiteral("restartDialog"));
  auto* text = dlg.add(roleLabel(QStringLiteral("备份已就绪。退出并重新打开软件后，数据会恢复到备份时的状态。"), "bodyMedium", nullptr, true));
  text->setObjectName(QStringLiteral("restartText"));
  // A minimum width keeps the wrapped message from being squeezed into a narrow column.
  text->setMinimumWidth(352);
  QPushButton* ok = dlg.addButton(QStringLiteral("知道了"), FormDialog::Primary, "confirmButton");
  dlg.setEnterButton(ok);
  QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
  // Blocks until the user confirms; the restore itself happens on the next launch.
  dlg.exec();
}

void DataTab::exportCsv() {
  auto* current = state_.get(currentLedgerProvider);
  // Without a loaded current ledger, the export does nothing.
  if (!current->hasData()) return;
  const Ledger ledger = *current->value();
  // The suggested file name is built from the ledger's name and the current time.
  const QString suggested = qs(csvExportFileName(ledger.name, clock::now()));
  const QString path = choosers.exportFile(this, suggested);
  if (path.isEmpty()) return;
  QPointer<DataTab> self(this);
  const std::string target = str(path);
  // The job captures only the path and ledger id by value, not the Ledger object.
  const int64_t ledgerId = ledger.id;
  state_.background().run<Outcome<int64_t>>(
      catching<int64_t>([target, ledgerId](JobContext& job) { return exportLedgerCsv(job.db(), ledgerId, target); }),
      JobOptions{.context = this, .quiet = true}, [self](std::optional<Outcome<int64_t>> out) {
        if (!self || !out) return;
        // The number shown is the row count exportLedgerCsv returned.
        if (out->value) showToast(self, QStringLiteral("已导出 ") + QString::number(*out->value) + QStringLiteral(" 笔流水"));
        else showToast(self, QStringLiteral("导出失败：") + out->error);
      });
}

}  // namespace vellumar
