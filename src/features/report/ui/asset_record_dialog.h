#pragma once
// The dialog in which the user writes, changes or deletes the asset record of one period ("2024"
// or "2024-03"). A new record is proposed from the ledger (suggestAssetRecord) once the ledger, its
// accounts, its balance history and the period's transactions have arrived; an existing one shows
// its own figures. The fields are an AssetRecordForm: its validate() gives the messages.
//
//   showAssetRecordDialog(this, state, "2024-03", recordOfPeriod(records, "2024-03"));
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "core/db/tables/all.h"
#include "features/report/domain/record_forms.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/edit_conflict.h"

class QPushButton;

namespace vellumar {

class AppState;
class FormTextField;

class AssetRecordDialog : public FormDialog {
  Q_OBJECT
 public:
  AssetRecordDialog(AppState& state, std::string period, std::optional<AssetRecord> record,
                    QWidget* parent = nullptr);

  // The fields' checks, the empty-record refusal, the write; closes when it was written. A
  // refusal of the store is a toast and the dialog keeps what was typed. An edit writes only what
  // the user changed; when the record changed since the dialog showed it, nothing is written, the
  // fields show it as it is now and a toast says so.
  void save();
  // Asks first; deletes and closes on confirmation.
  void remove();

  AssetRecordForm form() const;
  bool filled() const { return filled_; }
  FormTextField* netWorthField() const { return netWorth_; }
  FormTextField* surplusField() const { return surplus_; }
  FormTextField* incomeField() const { return income_; }
  FormTextField* expenseField() const { return expense_; }
  FormTextField* noteField() const { return note_; }
  // Null for a new record.
  QPushButton* deleteButton() const { return delete_; }

 private:
  // Fills the fields once: from the record, else from the suggestion when every input is there.
  void tryPrefill();
  // Shows the record as stored now (after someone else changed it).
  void reload();
  void showStored(const AssetRecord& stored);

  AppState& state_;
  std::string period_;
  std::optional<AssetRecord> record_;
  AssetRecordValues shownValues_;  // the fields as they showed record_: what the user changed is the rest
  KeptEdits kept_{this};  // what the person changed, kept over a reload
  bool filled_ = false;
  FormTextField* netWorth_ = nullptr;
  FormTextField* surplus_ = nullptr;
  FormTextField* income_ = nullptr;
  FormTextField* expense_ = nullptr;
  FormTextField* note_ = nullptr;
  QPushButton* delete_ = nullptr;
};

// "删除 2024 年 3 月资产记录？" asked with the danger style; on yes, deletes the record as it was
// shown on a worker; `done` runs once it is deleted (a failure is a toast). A record changed since
// it was shown is kept: the refusal is said, `refused` runs (a dialog shows it as stored now) and
// the question is asked again over it.
void confirmDeleteAssetRecord(QWidget* parent, AppState& state, const AssetRecord& shown,
                              std::function<void()> done = {}, std::function<void()> refused = {});

// Shows the dialog modally; returns when it closes.
void showAssetRecordDialog(QWidget* parent, AppState& state, const std::string& period,
                           std::optional<AssetRecord> record);

}  // namespace vellumar
