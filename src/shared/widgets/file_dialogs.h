#pragma once
// The file choosers of the window: open a file, save under a suggested name, choose a folder.
// They speak Chinese throughout (Qt's own translations do not cover the type and date columns of
// the file list: "文件夹", "CSV 文件", "2026-03-01 09:30"), fit the screen, and start in the folder
// last used (kept in the settings, so a restart starts there too), else the downloads folder the
// desktop names, else the home folder.
//
//   const QString path = chooseSaveFile(this, QStringLiteral("导出…"), QStringLiteral("日常-流水-2026-03-01.csv"),
//                                       QStringLiteral("CSV (*.csv)"));
//   if (path.isEmpty()) return;   // cancelled
#include <QString>

class QFileDialog;
class QObject;
class QWidget;

namespace vellumar {

class AppState;

// The settings key of the folder last chosen.
inline constexpr const char* kFileDialogFolderKey = "file_dialog_folder";
// Keeps the folder last chosen in `state`'s settings while `owner` lives (the window's shell), and
// starts the next chooser there after a restart.
void keepFileDialogFolderIn(AppState& state, QObject* owner);

QString chooseOpenFile(QWidget* parent, const QString& title, const QString& filter);
QString chooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedName, const QString& filter);
// acceptLabel: the text of the confirm button (for example "备份到这里"); empty keeps Qt's.
QString chooseFolder(QWidget* parent, const QString& title, const QString& acceptLabel = {});

// Where the next chooser starts: the folder last chosen (in this run, else the one kept in the
// settings), while it still exists; else the downloads folder, else the home folder.
QString fileDialogStartFolder();
// Remembers the folder of a chosen path (or the chosen folder itself) for the next chooser.
void rememberFileDialogFolder(const QString& chosenPath);
// Forgets the folder chosen in this run, as a new process starts (tests of a restart in one process).
void forgetFileDialogFolder();

// A file's size as the choosers list it: "143 字节", "1.5 KB", "12 MB".
QString fileSizeText(qint64 bytes);

// Puts the Chinese size, type and date columns (each as wide as its texts), the start folder and the screen-fitting size on a
// chooser made elsewhere (for tests and for a chooser that needs more set-up).
void prepareFileDialog(QFileDialog& dialog);

}  // namespace vellumar
