#pragma once
// "发送给 AI": sends a stored snapshot to one or more enabled providers at once, one model each.
// Each ticked provider, in the list's order, gets a session whose reply starts streaming at once
// (on its own thread); then the dialog closes and the archive shows the first of them. The list
// follows the providers and their keys while the dialog is open.
#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/db/tables/all.h"
#include "shared/widgets/form_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vellumar {

class AppState;

class SendDialog : public FormDialog {
  Q_OBJECT
 public:
  SendDialog(AppState& state, int64_t snapshotId, QWidget* parent = nullptr);

  // Asks every ticked provider in list order (each session created on a worker, one after the
  // other), closes, and opens the first new session. "取消" meanwhile closes the dialog at once;
  // the rest are still asked and no session is opened.
  void send();
  bool sending() const { return sending_; }
  bool cancelled() const { return cancelled_; }
  void reject() override {
    cancelled_ = true;
    FormDialog::reject();
  }

  // The providers listed now (the enabled ones), in list order.
  std::vector<int64_t> listedIds() const { return listed_; }
  // Ticked providers and their chosen models.
  const std::map<int64_t, std::string>& choice() const { return choice_; }
  QCheckBox* checkFor(int64_t providerId) const;
  // The model drop-down beside a ticked provider with several models, else null.
  QComboBox* modelPickerFor(int64_t providerId) const;
  // The model name beside the check box (one model, or not ticked), else null.
  QLabel* modelLabelFor(int64_t providerId) const;
  QPushButton* sendButton() const { return send_; }
  QLabel* emptyLine() const { return empty_; }
  // How many times the rows were built (tests).
  int builds() const { return builds_; }

 private:
  void rebuild();
  void updateSendButton();

  AppState& state_;
  int64_t snapshotId_;
  std::map<int64_t, std::string> choice_;
  bool sending_ = false;
  bool cancelled_ = false;
  std::vector<int64_t> listed_;
  QLabel* empty_;
  QScrollArea* scroll_;
  QWidget* rows_ = nullptr;
  QPushButton* send_;
  int builds_ = 0;
};

// The send button's text: "确认发送", or "确认发送（n 个模型）" with n ticked.
QString sendButtonText(int ticked);

// Opens the dialog modally for the stored snapshot; completes when it closes.
void showSendDialog(QWidget* parent, AppState& state, int64_t snapshotId);

}  // namespace vellumar
