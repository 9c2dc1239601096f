#include "shared/widgets/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QScreen>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "platform/paths.h"
#include "shared/state/app_state.h"
#include "shared/state/settings_providers.h"
#include "shared/widgets/accessible.h"
#include "shared/widgets/modal_loop.h"

namespace vellumar {

namespace {

QString& lastFolder() {
  static QString folder;
  return folder;
}

// Where the folder is kept between runs (none in tests and tools that install none).
AppState* folderStore = nullptr;

// A file's size as the list shows it, short enough for its column: "143 字节", "1.5 KB", "12 MB".
QString sizeText(qint64 bytes) {
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" 字节");
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double value = double(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  return QString::number(value, 'f', value < 10 ? 1 : 0) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

}  // namespace

QString fileSizeText(qint64 bytes) { return sizeText(bytes); }

namespace {

// The file list's columns 1 (size), 2 (type) and 3 (date modified) in Chinese: Qt's own Chinese
// texts name neither sizes ("143 bytes") nor the kinds of file ("Folder") nor dates ("15 Dec"),
// which follow the process's locale.
class ChineseFileColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole && index.column() >= 1 && index.column() <= 3) {
      if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel())) {
        const QFileInfo info = files->fileInfo(mapToSource(index));
        if (index.column() == 1) return info.isDir() ? QString() : sizeText(info.size());
        if (index.column() == 2) {
          if (info.isDir()) return QStringLiteral("文件夹");
          const QString suffix = info.suffix();
          return suffix.isEmpty() ? QStringLiteral("文件") : suffix.toUpper() + QStringLiteral(" 文件");
        }
        return info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
      }
    }
    return QIdentityProxyModel::data(index, role);
  }
};

}  // namespace

void keepFileDialogFolderIn(AppState& state, QObject* owner) {
  folderStore = &state;
  state.get(settingProvider, kFileDialogFolderKey);  // read now, so it is there for the first chooser
  QObject::connect(owner, &QObject::destroyed, [s = &state] {
    if (folderStore == s) folderStore = nullptr;
  });
}

QString fileDialogStartFolder() {
  QString last = lastFolder();
  if (last.isEmpty() && folderStore) {
    auto* kept = folderStore->get(settingProvider, kFileDialogFolderKey);
    if (kept->hasData() && *kept->value()) last = QString::fromStdString(**kept->value());
  }
  if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  if (const auto downloads = platform::downloadsDir()) {
    const QString d = QString::fromStdString(*downloads);
    if (QFileInfo(d).isDir()) return d;
  }
  return QDir::homePath();
}

void rememberFileDialogFolder(const QString& chosenPath) {
  if (chosenPath.isEmpty()) return;
  const QFileInfo info(chosenPath);
  lastFolder() = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  if (!folderStore) return;
  // Kept on a worker; a ledger opened for reading only keeps nothing (said on standard error only):
  // the folder still serves this run.
  storeSetting(*folderStore, nullptr, kFileDialogFolderKey, lastFolder().toStdString(), /*quiet=*/true);
}

void forgetFileDialogFolder() { lastFolder().clear(); }

void prepareFileDialog(QFileDialog& dialog) {
  dialog.setDirectory(fileDialogStartFolder());
  dialog.setProxyModel(new ChineseFileColumns(&dialog));
  // The size, type and date columns as wide as their texts: never "143…tes"; the name takes the rest.
  if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column <= 3; ++column) header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  // Its fields named by the labels beside them, as ours are (a drop-down would be named by the folder
  // it shows).
  const std::pair<const char*, const char*> labelled[] = {
      {"lookInLabel", "lookInCombo"}, {"fileTypeLabel", "fileTypeCombo"}, {"fileNameLabel", "fileNameEdit"}};
  for (const auto& [label, field] : labelled)
    if (auto* l = dialog.findChild<QLabel*>(QLatin1String(label)))
      if (auto* f = dialog.findChild<QWidget*>(QLatin1String(field))) nameByLabel(l, f);
  // No larger than the screen's free area (a large scale on a small screen).
  if (const QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen()) {
    const QSize room = screen->availableGeometry().size() - QSize(16, 48);
    dialog.resize(dialog.sizeHint().expandedTo(QSize(720, 480)).boundedTo(room));
  }
}

namespace {

QString run(QFileDialog& dialog) {
  if (runModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QString chosen = dialog.selectedFiles().constFirst();
  rememberFileDialogFolder(chosen);
  return chosen;
}

}  // namespace

QString chooseOpenFile(QWidget* parent, const QString& title, const QString& filter) {
  QFileDialog dialog(parent, title);
  prepareFileDialog(dialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(filter);
  return run(dialog);
}

QString chooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedName, const QString& filter) {
  QFileDialog dialog(parent, title);
  prepareFileDialog(dialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(filter);
  // "导出" without ".csv" still writes a .csv file.
  const QString suffix = QFileInfo(suggestedName).suffix();
  if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
  dialog.selectFile(QDir(dialog.directory()).filePath(suggestedName));
  return run(dialog);
}

QString chooseFolder(QWidget* parent, const QString& title, const QString& acceptLabel) {
  QFileDialog dialog(parent, title);
  prepareFileDialog(dialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (!acceptLabel.isEmpty()) dialog.setLabelText(QFileDialog::Accept, acceptLabel);
  return run(dialog);
}

}  // namespace vellumar
