#pragma once
// The dialog in which the user adds a recurring rule or edits one. Its fields are a RecurringForm;
// recurringDraftFromForm makes the draft and RecurringDraft::validate gives the message of each
// broken rule, shown under its field (the dialog stays open, the first such field takes the focus).
//
//   showRecurringEditor(parent, state);          // a new rule
//   showRecurringEditor(parent, state, rule);    // edit; keeps the rule's switch and last booked month
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/transactions.h"
#include "features/recurring/domain/recurring_draft.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/edit_conflict.h"

class QComboBox;
class QLineEdit;

namespace vellumar {

class AppState;
class AccountDropdown;
class CategoryDropdown;
class FormTextField;
class MoneyField;
class SegmentedButtons;

class RecurringEditor : public FormDialog {
  Q_OBJECT
 public:
  RecurringEditor(AppState& state, std::optional<RecurringRule> rule, QWidget* parent = nullptr);
  ~RecurringEditor() override;

  // The start-month choices: the 25 keys from 12 months before the current month to 12 after,
  // plus `current` when outside them, without repeats, ascending.
  static std::vector<std::string> startMonthChoices(const std::string& current);

  // Runs the save: the draft's rules at their fields, the write; closes on success. An
  // edit writes only what the user changed; when the rule changed since the dialog showed it,
  // nothing is written, the fields show it as it is now and a toast says so.
  void save();
  // The form as the fields hold it now.
  RecurringForm form() const;

  TxType type() const { return type_; }
  void setType(TxType type);
  QLineEdit* nameEdit() const;
  MoneyField* amountField() const { return amount_; }
  // The fields shown for the type (null when not shown): the category for expense and income,
  // the account ("账户（可不选）", or "转出账户" for a transfer), the target account of a transfer.
  CategoryDropdown* categoryField() const;
  AccountDropdown* accountField() const;
  AccountDropdown* toAccountField() const;
  // A stored day or start month outside the valid entries (an earlier build's day 31) is shown as
  // it is, with the rule's message under it from the start.
  QComboBox* dayBox() const { return day_; }
  QComboBox* startMonthBox() const { return startMonth_; }
  // The message under the day or the start month (empty: none).
  QString dayMessage() const;
  QString startMonthMessage() const;

 private:
  class ChoiceField;

  void refreshPickers();
  // What the person chose outside the text fields, declared to kept_.
  void keepChoices();
  void showDay(int64_t day);
  void showStartMonth(const std::string& start);
  // A stored rule's day or start month that breaks its rule: the message under the field.
  void sayWhatTheStoredRuleBreaks();
  // Shows the rule as stored now (after someone else changed it).
  void reload();
  void showStored(const RecurringRule& stored);
  std::vector<Account> visibleAccounts() const;
  // The draft's message for the field, for the field's form rule.
  std::optional<QString> messageFor(RecurringField field) const;

  AppState& state_;
  std::optional<RecurringRule> rule_;
  RecurringForm shownForm_;  // the fields as they showed rule_: what the user changed is the rest
  KeptEdits kept_{this};  // what the person changed, kept over a reload
  TxType type_ = TxType::expense;
  std::optional<int64_t> categoryId_, accountId_, toAccountId_;

  SegmentedButtons* typeButtons_ = nullptr;
  FormTextField* name_ = nullptr;
  MoneyField* amount_ = nullptr;
  CategoryDropdown* category_ = nullptr;
  AccountDropdown* account_ = nullptr;  // expense / income: optional
  AccountDropdown* source_ = nullptr;   // transfer: required
  AccountDropdown* target_ = nullptr;
  QComboBox* day_ = nullptr;
  QComboBox* startMonth_ = nullptr;
  ChoiceField* dayField_ = nullptr;
  ChoiceField* startField_ = nullptr;
};

// Shows the editor modally; returns when it closes.
void showRecurringEditor(QWidget* parent, AppState& state, std::optional<RecurringRule> rule = std::nullopt);

}  // namespace vellumar
