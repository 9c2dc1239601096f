#pragma once
// The dialog that records a new expense, income or transfer ("记一笔") or edits a stored one
// ("编辑流水"). It collects a TxDraft, checks it and saves through TransactionRepository; the
// remaining rules of a transaction show as a toast and the dialog stays open with what was typed.
//
//   showTxEditor(page, state);           // add
//   showTxEditor(page, state, record);   // edit
#include <QDialog>
#include <QPointer>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/db/tables/all.h"
#include "core/model/enums.h"
#include "core/utils/date_time.h"
#include "features/transaction/ui/tx_form_fields.h"
#include "shared/widgets/money_field.h"

class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vellumar {

class AppState;
class SegmentedButtons;

// Shows the editor modally and returns when it closes.
void showTxEditor(QWidget* parent, AppState& state, const std::optional<TxRecord>& record = std::nullopt);

class TxEditorDialog : public QDialog {
  Q_OBJECT
 public:
  TxEditorDialog(AppState& state, std::optional<TxRecord> record, QWidget* parent = nullptr);
  ~TxEditorDialog() override;

  bool editing() const { return record_.has_value(); }

  // ---- state ----
  TxType type() const { return type_; }
  std::optional<int64_t> categoryId() const { return categoryId_; }
  std::optional<int64_t> accountId() const { return accountId_; }
  std::optional<int64_t> targetAccountId() const { return targetAccountId_; }
  const DateTime& occurredAt() const { return occurredAt_; }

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
  // Validates, saves; `again` keeps the dialog open for the next transaction.
  void save(bool again);

  // The accounts the pickers offer: the ledger's accounts that are not hidden, plus a hidden one
  // while it is the chosen account or target account.
  std::vector<Account> offeredAccounts() const;
  // A transfer whose two chosen accounts are both in the list and differ in currency.
  bool crossCurrency(const std::vector<Account>& accounts) const;
  static const Account* find(const std::vector<Account>& accounts, std::optional<int64_t> id);

  // ---- controls (for tests and the screenshot tool) ----
  SegmentedButtons* typeButtons() const { return typeButtons_; }
  MoneyField* amountField() const { return amount_; }
  CategoryDropdown* categoryField() const { return categoryField_; }
  AccountDropdown* accountField() const { return accountField_; }        // expense / income
  AccountDropdown* sourceAccountField() const { return sourceField_; }   // transfer
  AccountDropdown* targetAccountField() const { return targetField_; }   // transfer
  MoneyField* targetAmountField() const { return targetAmount_; }        // cross-currency only
  QLineEdit* noteEdit() const { return note_; }
  QLineEdit* counterpartyEdit() const { return counterparty_; }
  QPushButton* dateButton() const { return dateButton_; }
  QPushButton* saveAgainButton() const { return saveAgain_; }
  QPushButton* saveButton() const { return save_; }

 private:
  void refreshFields(bool force = false);
  void rebuildFields();
  void saveNow(bool again);
  void updateDateButton();
  void fitToContent();

  AppState& state_;
  std::optional<TxRecord> record_;
  TxType type_ = TxType::expense;
  std::optional<int64_t> categoryId_, accountId_, targetAccountId_;
  DateTime occurredAt_;
  QString targetAmountText_;
  std::string shape_;  // what the picker section was last built for

  SegmentedButtons* typeButtons_ = nullptr;
  MoneyField* amount_ = nullptr;
  QWidget* pickers_ = nullptr;
  QWidget* form_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* pickersLayout_ = nullptr;
  QPointer<CategoryDropdown> categoryField_;
  QPointer<AccountDropdown> accountField_, sourceField_, targetField_;
  QPointer<MoneyField> targetAmount_;
  QPushButton* dateButton_ = nullptr;
  QLineEdit* counterparty_ = nullptr;
  QLineEdit* note_ = nullptr;
  QPushButton* saveAgain_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace vellumar
