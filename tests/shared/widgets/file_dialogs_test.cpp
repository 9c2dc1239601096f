// The window's file choosers: Chinese type and date columns, and where they start.
#include "shared/widgets/file_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractProxyModel>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>

#include <filesystem>
#include <fstream>

#include "shared/state/app_state.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(FileDialogsTest, TypesAndDatesReadInChinese) {
  TempDir dir;
  std::filesystem::create_directories(dir / "备份");
  std::ofstream(dir / "日常-流水-2026-03-01.csv") << "x";
  std::ofstream(dir / "README") << "x";
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  prepareFileDialog(dialog);
  dialog.setDirectory(QString::fromStdString(dir.str()));
  auto* proxy = dialog.proxyModel();
  ASSERT_NE(proxy, nullptr);
  auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
  ASSERT_NE(files, nullptr);
  auto cell = [&](const std::string& name, int column) {
    const QModelIndex source = files->index(QString::fromStdString((dir / name).string()));
    const QModelIndex shown = proxy->mapFromSource(source);
    return proxy->index(shown.row(), column, shown.parent()).data().toString();
  };
  EXPECT_EQ(cell("备份", 2), QStringLiteral("文件夹"));
  EXPECT_EQ(cell("日常-流水-2026-03-01.csv", 2), QStringLiteral("CSV 文件"));
  EXPECT_EQ(cell("README", 2), QStringLiteral("文件"));
  const QDateTime modified = QFileInfo(QString::fromStdString((dir / "README").string())).lastModified();
  EXPECT_EQ(cell("README", 3), modified.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
  // Sizes in short Chinese units, and every column but the name as wide as its texts.
  EXPECT_EQ(cell("README", 1), QStringLiteral("1 字节"));
  EXPECT_EQ(cell("备份", 1), QString());
  auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(tree, nullptr);
  for (int column = 1; column <= 3; ++column)
    EXPECT_EQ(tree->header()->sectionResizeMode(column), QHeaderView::ResizeToContents) << column;
}

TEST(FileDialogsTest, SizesAreShortEnoughForTheirColumn) {
  const std::pair<qint64, QString> cases[] = {{0, "0 字节"},          {143, "143 字节"},        {1023, "1023 字节"},
                                              {1536, "1.5 KB"},        {20 * 1024, "20 KB"},     {3 << 20, "3.0 MB"},
                                              {qint64(5) << 30, "5.0 GB"}, {qint64(2) << 40, "2.0 TB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(fileSizeText(bytes), text) << bytes;
}

TEST(FileDialogsTest, StartsInTheLastFolderElseDownloadsElseHome) {
  TempDir home;
  ScopedEnv homeEnv("HOME", home.str().c_str());
  ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
  ScopedEnv noDownloads("XDG_DOWNLOAD_DIR", nullptr);
  forgetFileDialogFolder();  // nothing chosen yet in this test
  // No downloads folder: the home folder (never the folder the program was started from).
  std::filesystem::create_directories(home / ".config");
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n";
  EXPECT_EQ(fileDialogStartFolder(), QDir::homePath());
  // The downloads folder the desktop names, once it exists.
  std::filesystem::create_directories(home / "下载");
  EXPECT_EQ(fileDialogStartFolder(), QString::fromStdString((home / "下载").string()));
  // The folder of the last chosen file.
  std::filesystem::create_directories(home / "导出");
  rememberFileDialogFolder(QString::fromStdString((home / "导出" / "a.csv").string()));
  EXPECT_EQ(fileDialogStartFolder(), QString::fromStdString((home / "导出").string()));
  // A chosen folder itself.
  rememberFileDialogFolder(QString::fromStdString((home / "下载").string()));
  EXPECT_EQ(fileDialogStartFolder(), QString::fromStdString((home / "下载").string()));
}

// The folder chosen last is kept in the ledger's settings: a new run of the window starts there.
TEST(FileDialogsTest, TheLastFolderIsKeptInTheLedgerAcrossARestart) {
  TempDir home;
  ScopedEnv homeEnv("HOME", home.str().c_str());
  ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
  ScopedEnv noDownloads("XDG_DOWNLOAD_DIR", nullptr);
  std::filesystem::create_directories(home / "账单");
  const std::string ledger = (home / "ledger.sqlite").string();
  {
    auto state = AppState::open(ledger, false);
    QObject shell;
    keepFileDialogFolderIn(*state, &shell);
    rememberFileDialogFolder(QString::fromStdString((home / "账单" / "支付宝.csv").string()));
    state->settleWrites();  // kept on a worker
  }
  forgetFileDialogFolder();  // a new process knows nothing of the last run
  EXPECT_EQ(fileDialogStartFolder(), QDir::homePath());
  auto state = AppState::open(ledger, false);
  QObject shell;
  keepFileDialogFolderIn(*state, &shell);
  state->settleReads();
  EXPECT_EQ(fileDialogStartFolder(), QString::fromStdString((home / "账单").string()));
  // A kept folder that is gone no longer counts.
  std::filesystem::remove_all(home / "账单");
  EXPECT_EQ(fileDialogStartFolder(), QDir::homePath());
}

}  // namespace
}  // namespace vellumar
