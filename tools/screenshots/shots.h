#pragma once
// What the screenshot tool shows and the sample data it writes into a fresh ledger. A new page is
// picked up from the window's list by itself; a new dialog, menu or picker is one entry in its
// feature's list (dialogs.cpp, tx_shots.cpp, account_shots.cpp, import_shots.cpp); sample rows are a
// few lines in sample_data.cpp.
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace vellumar {
class AppState;
}

namespace shots {

struct DialogShot {
  QString name;  // file name without ".png"
  // Opens the dialog modally over `window`; the tool grabs it and closes it.
  std::function<void(QWidget* window, vellumar::AppState& state)> open;
  // Optional: sets up what the picture shows once the dialog is open (ticks rows, presses "保存"
  // for a message, opens a drop-down's menu). Called again every 20 ms until it returns true, so
  // it can wait for work in the background; the picture is taken then.
  std::function<bool(QWidget* dialog)> arrange = {};
};

const std::vector<DialogShot>& dialogShots();

// The shared widgets side by side.
QWidget* widgetGallery();

// Fills a freshly created ledger with a little sample data.
void fillSampleData(vellumar::AppState& state);

// The transaction screens' part of the sample data and of the dialog shots.
void fillTransactionSamples(vellumar::AppState& state);
std::vector<DialogShot> transactionDialogShots();

// The accounts screens' part of the sample data and of the dialog shots.
void fillAccountSamples(vellumar::AppState& state);
std::vector<DialogShot> accountDialogShots();

// The trades' and the diary's sample data, dialog shots and page shots.
void fillInvestSamples(vellumar::AppState& state);
std::vector<DialogShot> investDialogShots();

// The bill import's shots (a bill file is written for them).
std::vector<DialogShot> importDialogShots();

// A state of a page worth its own picture: set up, grabbed from the window, then undone.
struct PageShot {
  QString name;
  QString path;
  std::function<void(vellumar::AppState& state)> prepare;
  std::function<void(vellumar::AppState& state)> restore;
};
std::vector<PageShot> accountPageShots();
std::vector<PageShot> investPageShots();

// A widget shown as its own window (a tab before its page holds it): made, grabbed, closed, then
// `restore` undoes what `make` set.
struct WidgetShot {
  QString name;
  std::function<QWidget*(vellumar::AppState& state)> make;
  std::function<void(vellumar::AppState& state)> restore = {};
};

// The asset records' and investment P&L's sample rows, tabs and dialogs.
void fillRecordSamples(vellumar::AppState& state);
std::vector<WidgetShot> recordWidgetShots();
std::vector<DialogShot> recordDialogShots();

}  // namespace shots
