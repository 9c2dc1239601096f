#pragma once
// What the screenshot tool shows and the sample data it writes into a fresh ledger. A new page is
// picked up from the window's list by itself; a new dialog, menu or picker is one entry in its
// feature's list (dialogs.cpp, tx_shots.cpp, account_shots.cpp, import_shots.cpp); sample rows are a
// few lines in sample_data.cpp.
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class QComboBox;

namespace vellumar {
class AppState;
}

namespace shots {

// A widget a shot needs is not there (a field not shown, a picker without entries): the tool
// reports the shot as FAILED and goes on with the next one.
struct MissingWidget : std::runtime_error {
  using std::runtime_error::runtime_error;
};
template <class T>
T* need(T* widget, const char* what) {
  if (!widget) throw MissingWidget(std::string("missing ") + what);
  return widget;
}

// Opens the menu of a drop-down the way a person does: scrolled into view first (a field at the
// foot of a scrolling dialog), so the menu stands at its field.
void openMenuOf(QComboBox* box);

struct DialogShot {
  QString name;  // file name without ".png"
  // Opens the dialog modally over `window`; the tool grabs it and closes it.
  std::function<void(QWidget* window, vellumar::AppState& state)> open;
  // Optional: sets up what the picture shows once the dialog is open (ticks rows, presses "保存"
  // for a message, opens a drop-down's menu). Called again every 20 ms until it returns true, so
  // it can wait for work in the background; the picture is taken then.
  std::function<bool(QWidget* dialog)> arrange = {};
  // How long `arrange` may take (a save that waits for another program's lock: over 5 s).
  int patienceMs = 5000;
};

const std::vector<DialogShot>& dialogShots();
// An arrange step: presses the dialog's "保存" once and waits for its toast.
bool pressSaveOnce(QWidget* dialog);
// The same after the person's `change` (once), with the focus on "保存" as after a click on it.
bool changeThenSaveOnce(QWidget* dialog, const std::function<void()>& change);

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

// A widget that is not a page of its own yet (a tab another page will host), shown in a window.
struct WidgetShot {
  QString name;
  std::function<QWidget*(vellumar::AppState& state)> make;
  // Optional: run once the widget is shown (scrolls to a part worth seeing).
  std::function<void(QWidget* widget)> arrange = {};
};

// The overview's and the profile tab's sample data and shots.
void fillOverviewSamples(vellumar::AppState& state);
std::vector<PageShot> overviewPageShots();
std::vector<WidgetShot> overviewWidgetShots();
std::vector<DialogShot> overviewDialogShots();
// A tab of the settings page worth a picture of its own.
struct SettingsTabShot {
  QString name;
  QString label;  // the tab's label; a tab the page does not have is skipped
};
std::vector<SettingsTabShot> settingsTabShots();
std::vector<DialogShot> settingsDialogShots();
// The advisor's: an in-memory key store (always: the tool never touches a real keyring), sample
// providers, keys, a snapshot and sessions, the page's tabs and its dialogs.
void prepareAdvisor(vellumar::AppState& state);
// The sample providers' keys in the in-memory key store (which every run starts empty), also for a
// ledger filled with the sample data by an earlier run.
void giveSampleKeys(vellumar::AppState& state);
void fillAdvisorSamples(vellumar::AppState& state);
std::vector<PageShot> advisorPageShots();
std::vector<DialogShot> advisorDialogShots();
// A reply that waits for the archive (重试保存) in the archive tab, and back.
void showUnsavedReply(vellumar::AppState& state);
void hideUnsavedReply(vellumar::AppState& state);
// The sample ledger's account and category (a child before a root of the same name) by name; 0
// when there is none.
int64_t accountId(vellumar::AppState& state, const std::string& name);
int64_t categoryId(vellumar::AppState& state, const std::string& name);

// The reports' part: sample rows, the page's tabs and the budgets tab, their dialogs and menus.
void fillReportSamples(vellumar::AppState& state);
std::vector<PageShot> reportPageShots();
std::vector<DialogShot> reportDialogShots();
// Chooses what the dark theme's picture of the reports page shows.
void prepareDarkReports();
// A widget shown as its own window (a tab before its page holds it): made, grabbed, closed, then
// `restore` undoes what `make` set.
struct StandaloneShot {
  QString name;
  std::function<QWidget*(vellumar::AppState& state)> make;
  std::function<void(vellumar::AppState& state)> restore = {};
};

// The asset records' and investment P&L's sample rows, tabs and dialogs.
void fillRecordSamples(vellumar::AppState& state);
std::vector<StandaloneShot> recordWidgetShots();
std::vector<DialogShot> recordDialogShots();

}  // namespace shots
