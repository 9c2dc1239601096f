#pragma once
// The dialog that records a new expense, income or transfer ("记一笔") or edits a stored one
// ("编辑流水"). Its fields are a TxForm; txDraftFromForm makes the draft, TxDraft::validate gives
// the message of each broken rule, shown under its field (the dialog stays open with what was
// typed, the first such field takes the focus), and TransactionRepository stores it.
//
// A new entry leaves the fields as soon as it is sent: the next one is typed while it is stored
// (behind another program's write lock, say), and entries sent meanwhile are stored one after
// another in the order they were sent. "正在保存…" shows while any is on its way; the dialog does
// not close before they have all landed (Escape and the title bar's × wait for them too, then ask
// before an entry waiting on its line would go with the dialog). A refused entry comes back with
// the words why: into the fields when they are empty, else into a line under them with "取回";
// the focus then stands on "保存", where Enter sends it again.
//
// An edit that finds the row changed since it was shown writes nothing; the fields then show the
// row as stored now, except those the person changed, which keep what they typed with the stored
// value under them, so one more "保存" writes their change over the new row.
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
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/form_rows.h"
#include "shared/widgets/form_text_field.h"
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
  // Validates and sends; `again` keeps the dialog open for the next transaction. An edit writes
  // only what the user changed; when the transaction changed since the dialog showed it, nothing
  // is written and a toast says so (see the header comment).
  void save(bool again);
  // Saves sent and not yet landed or refused.
  int savesInFlight() const { return inFlight_; }
  // Refused entries waiting to be taken back into the form (the one in the fields not counted).
  int returnedCount() const { return int(returned_.size()); }
  // Puts the first refused entry back into the fields; what they held, if anything, waits in its place.
  void takeBackReturned();
  // Escape, "取消" and the title bar's ×: closes, or once the saves on their way have landed; with
  // refused entries waiting on their line it asks first, then as when nothing was on its way.
  void reject() override;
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
  QLineEdit* noteEdit() const { return note_->edit(); }
  QLineEdit* counterpartyEdit() const { return counterparty_->edit(); }
  FormTextField* noteField() const { return note_; }
  FormTextField* counterpartyField() const { return counterparty_; }
  // "正在保存…" while a save is on its way (null when hidden).
  QLabel* savingNote() const;
  // The line of refused entries with its "取回" (null when hidden).
  QLabel* returnedNote() const;
  QPushButton* takeBackButton() const;
  QPushButton* dateButton() const { return dateButton_; }
  QPushButton* saveAgainButton() const { return saveAgain_; }
  QPushButton* saveButton() const { return save_; }

 private:
  void refreshFields();
  // The arriving amount's field as the form asks for it now (hidden, to fill, or as stored).
  void showArrivingAmount(const std::vector<Account>& offered);
  // A new entry's save landed or was refused.
  void landed(bool again);
  void refused(const TxForm& sent, const QString& words);
  // Closes once nothing is on its way, when a close was asked for.
  void closeWhenDone();
  void updateSavingNote();
  // After a refusal: when a close was asked for meanwhile, why the dialog stayed, on its saving
  // line until the person's next key or click.
  void sayWhyStillOpen(const QString& words);
  void showReturned();
  // The entries waiting on their line, the first one with why it was refused ("8.01 · 午饭（…），另有 1 笔").
  QString waitingEntries() const;
  // Whether the amount, note or counterparty hold anything typed.
  bool hasTypedEntry() const;
  void clearEntryTexts();
  // The form's choices, time and texts into the state and the fields.
  void showForm(const TxForm& f);
  // The draft's message for the field, for the field's form rule.
  std::optional<QString> messageFor(TxField field) const;
  // The record's type, choices and time into the form, and the record kept as the one edited.
  void takeRecord(const TxRecord& record);
  void showRecordTexts(const TxRecord& record);
  // Shows the transaction as stored now (after someone else changed it).
  void reload();
  void showStored(const TxRecord& stored);
  // What the person chose outside the text fields, declared to kept_.
  void keepChoices();
  void updateDateButton();

  AppState& state_;
  std::optional<TxRecord> record_;
  TxForm form_;  // the type, the choices and the time; the texts live in their fields
  TxForm shownForm_;  // the form as it showed record_: what the user changed is the rest
  KeptEdits kept_{this};  // what the person changed, kept over a reload

  SegmentedButtons* typeButtons_ = nullptr;
  MoneyField* amount_ = nullptr;
  CategoryDropdown* category_ = nullptr;
  AccountDropdown* account_ = nullptr;
  AccountDropdown* source_ = nullptr;
  AccountDropdown* target_ = nullptr;
  MoneyField* targetAmount_ = nullptr;
  QLabel* arrivingNote_ = nullptr;
  QPushButton* dateButton_ = nullptr;
  FormTextField* counterparty_ = nullptr;
  FormTextField* note_ = nullptr;
  QLabel* saving_ = nullptr;
  ActionLine returnedLine_;
  QPushButton* saveAgain_ = nullptr;
  QPushButton* save_ = nullptr;

  struct Returned {
    TxForm form;
    QString words;
  };
  int inFlight_ = 0;
  bool closeAsked_ = false;      // Escape, "取消" or ×: close when the saves have landed
  bool closeAfterSave_ = false;  // "保存" or Enter: close when they have landed, unless a next entry was typed
  std::vector<Returned> returned_;
  QString stillOpen_;  // why a close asked for did not happen, until the person acts
};

}  // namespace vellumar
