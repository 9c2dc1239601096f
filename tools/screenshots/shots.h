#pragma once
// The dialogs the screenshot tool opens and the sample data it writes into a fresh ledger.
// Adding a dialog is one line in dialogs.cpp; adding sample rows is a few lines in sample_data.cpp.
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
  // Opens the dialog modally over `window` (it is grabbed and closed by the tool).
  std::function<void(QWidget* window, vellumar::AppState& state)> open;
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

// A state of a page worth its own picture: set up, grabbed from the window, then undone.
struct PageShot {
  QString name;
  QString path;
  std::function<void(vellumar::AppState& state)> prepare;
  std::function<void(vellumar::AppState& state)> restore;
};
std::vector<PageShot> accountPageShots();

}  // namespace shots
