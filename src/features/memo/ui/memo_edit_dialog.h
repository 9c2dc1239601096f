#pragma once
// The dialog in which a diary entry is written ("写日记") or edited ("编辑日记"): kind, date and
// time, title, body, account, symbol and the archived switch. "保存" (or Ctrl+S / Meta+S) checks
// the title and the body under their fields, then stores through MemoRepository; a refusal of the
// store is a toast and the dialog stays open with what was typed.
//
//   showMemoEditor(page, state);          // a new entry, now
//   showMemoEditor(page, state, memo);    // edit
#include <QPointer>

#include <optional>
#include <vector>

#include "core/db/tables/history.h"
#include "core/utils/date_time.h"
#include "features/memo/data/memo_repository.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/edit_conflict.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace vellumar {

class AppState;
class FormTextArea;
class FormTextField;
class SegmentedButtons;

// Shows the editor modally and returns when it closes.
void showMemoEditor(QWidget* parent, AppState& state, const std::optional<InvestmentMemo>& memo = std::nullopt);

class MemoEditDialog : public FormDialog {
  Q_OBJECT
 public:
  MemoEditDialog(AppState& state, std::optional<InvestmentMemo> memo, QWidget* parent = nullptr);
  ~MemoEditDialog() override;

  bool editing() const { return memo_.has_value(); }

  // ---- state ----
  const DateTime& occurredAt() const { return occurred_; }
  InvestmentMemoKind kind() const { return kind_; }
  std::optional<int64_t> accountId() const { return accountId_; }
  bool archived() const { return archived_; }
  bool saving() const { return saving_; }

  // ---- handlers (what the controls call) ----
  void selectKind(InvestmentMemoKind kind);
  // The picked day at the entry's hour and minute, seconds zero.
  void applyPickedDate(int year, int month, int day);
  // The picked hour and minute on the entry's day, seconds zero.
  void applyPickedTime(int hour, int minute);
  void pickDate();
  void pickTime();
  void chooseAccount(std::optional<int64_t> id);
  // Checks, then adds, or writes what the user changed; closes on success. Does nothing while a
  // save runs. When the entry changed since the dialog showed it, nothing is written, the fields
  // show it as it is now and a toast says so.
  void save();
  // The values the fields hold now, as the store takes them.
  MemoValues values() const;

  // ---- controls (for tests and the screenshot tool) ----
  SegmentedButtons* kindButtons() const { return kindButtons_; }
  QPushButton* dateButton() const { return dateButton_; }
  QPushButton* timeButton() const { return timeButton_; }
  FormTextField* titleField() const { return title_; }
  FormTextArea* bodyField() const { return body_; }
  QComboBox* accountBox() const { return account_; }
  FormTextField* symbolField() const { return symbol_; }
  QCheckBox* archivedSwitch() const { return archivedSwitch_; }
  QPushButton* saveButton() const { return save_; }

 private:
  void refreshAccounts();
  // Shows the entry as stored now (after someone else changed it).
  void reload();
  void showStored(const InvestmentMemo& stored);
  void updateDateTimeButtons();
  void setSaving(bool on);

  AppState& state_;
  std::optional<InvestmentMemo> memo_;
  MemoValues shownValues_;  // the fields as they showed memo_: what the user changed is the rest
  KeptEdits kept_{this};  // what the person changed, kept over a reload
  DateTime occurred_;
  InvestmentMemoKind kind_ = InvestmentMemoKind::mindset;
  std::optional<int64_t> accountId_;
  bool archived_ = false;
  bool saving_ = false;
  std::vector<std::optional<int64_t>> accountIds_;  // the drop-down's entries

  SegmentedButtons* kindButtons_ = nullptr;
  QPushButton* dateButton_ = nullptr;
  QPushButton* timeButton_ = nullptr;
  FormTextField* title_ = nullptr;
  FormTextArea* body_ = nullptr;
  QComboBox* account_ = nullptr;
  FormTextField* symbol_ = nullptr;
  QCheckBox* archivedSwitch_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace vellumar
