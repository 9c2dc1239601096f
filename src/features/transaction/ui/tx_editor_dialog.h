#pragma once
// The dialog that records a new expense, income or transfer ("记一笔") or edits a stored one
// ("编辑流水"). Its fields are a TxForm; txDraftFromForm makes the draft, TxDraft::validate gives
// the message of each broken rule, shown under its field (the dialog stays open with what was
// typed, the first such field takes the focus), and TransactionRepository stores it.
//
//   showTxEditor(page, state);           // add
//   showTxEditor(page, state, record);   // edit
#include <QPointer>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/db/tables/transactions.h"
#include "core/model/enums.h"
#include "core/utils/date_time.h"
#include "features/transaction/domain/tx_form.h"
#include "features/transaction/ui/tx_form_fields.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/money_field.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vellumar {

class AppState;
class SegmentedButtons;

// Shows the editor modally and returns when it closes.
void showTxEditor(QWidget* parent, AppState& state, const std::optional<TxRecord>& record = std::nullopt);

class TxEditorDialog : public FormDialog {
  Q_OBJECT
 public:
  TxEditorDialog(AppState& state, std::optional<TxRecord> record, QWidget* parent = nullptr);
  ~TxEditorDialog() override;

  bool editing() const { return record_.has_value(); }

  // ---- state ----
  TxType type() const { return form_.type; }
  std::optional<int64_t> categoryId() const { return form_.categoryId; }
  std::optional<int64_t> accountId() const { return form_.accountId; }
  std::optional<int64_t> targetAccountId() const { return form_.toAccountId; }
  const DateTime& occurredAt() const { return form_.occurredAt; }
  // The form as the fields hold it now.
  TxForm form() const;

  // ---- handlers (what the controls call) ----
  void selectType(TxType type);
  void chooseCategory(std::optional<int64_t> id);
  void chooseAccount(std::optional<int64_t> id);
  void chooseTargetAccount(std::optional<int64_t> id);
  // The picked day at the hour and minute of the current time, seconds zero.
  void applyPickedDate(int year, int month, int day);
  // Opens the date picker (first day 2000-01-01, last a year from today).
  void pickDate();
  static std::pair<DateTime, DateTime> selectableDays();
  // Validates, saves; `again` keeps the dialog open for the next transaction. An edit writes only
  // what the user changed; when the transaction changed since the dialog showed it, nothing is
  // written, the fields show it as it is now and a toast says so.
  void save(bool again);
  // The transaction the dialog edits, as it showed it last (nothing when adding).
  const std::optional<TxRecord>& shownRecord() const { return record_; }

  // The accounts the pickers offer: the ledger's accounts that are not hidden, plus a hidden one
  // while it is the chosen account or target account.
  std::vector<Account> offeredAccounts() const;

  // ---- controls (for tests and the screenshot tool); a field not shown for the type is null ----
  SegmentedButtons* typeButtons() const { return typeButtons_; }
  MoneyField* amountField() const { return amount_; }
  CategoryDropdown* categoryField() const;
  AccountDropdown* accountField() const;         // expense / income
  AccountDropdown* sourceAccountField() const;   // transfer
  AccountDropdown* targetAccountField() const;   // transfer
  // Across currencies, and for an earlier build's same-currency arriving amount (read-only, with
  // storedArrivingNote() under it) while the amount and the accounts are the row's.
  MoneyField* targetAmountField() const;
  QLabel* storedArrivingNote() const;
  QLineEdit* noteEdit() const { return note_; }
  QLineEdit* counterpartyEdit() const { return counterparty_; }
  QPushButton* dateButton() const { return dateButton_; }
  QPushButton* saveAgainButton() const { return saveAgain_; }
  QPushButton* saveButton() const { return save_; }

 private:
  void refreshFields();
  // The arriving amount's field as the form asks for it now (hidden, to fill, or as stored).
  void showArrivingAmount(const std::vector<Account>& offered);
  // After the write: the next entry (its amount, note and counterparty cleared) or closed.
  void saved(bool again);
  // The draft's message for the field, for the field's form rule.
  std::optional<QString> messageFor(TxField field) const;
  // The record's type, choices and time into the form, and the record kept as the one edited.
  void takeRecord(const TxRecord& record);
  void showRecordTexts(const TxRecord& record);
  // Shows the transaction as stored now (after someone else changed it).
  void reload();
  void showStored(const TxRecord& stored);
  void updateDateButton();

  AppState& state_;
  std::optional<TxRecord> record_;
  TxForm form_;  // the type, the choices and the time; the texts live in their fields
  TxForm shownForm_;  // the form as it showed record_: what the user changed is the rest

  SegmentedButtons* typeButtons_ = nullptr;
  MoneyField* amount_ = nullptr;
  CategoryDropdown* category_ = nullptr;
  AccountDropdown* account_ = nullptr;
  AccountDropdown* source_ = nullptr;
  AccountDropdown* target_ = nullptr;
  MoneyField* targetAmount_ = nullptr;
  QLabel* arrivingNote_ = nullptr;
  QPushButton* dateButton_ = nullptr;
  QLineEdit* counterparty_ = nullptr;
  QLineEdit* note_ = nullptr;
  QPushButton* saveAgain_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace vellumar
