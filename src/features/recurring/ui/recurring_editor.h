#pragma once
// The dialog in which the user adds a recurring rule or edits one.
//
//   showRecurringEditor(parent, state);          // a new rule
//   showRecurringEditor(parent, state, rule);    // edit; keeps the rule's switch and last booked month
#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/all.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace vellumar {

class AppState;
class AccountDropdown;
class CategoryDropdown;
class MoneyField;

class RecurringEditor : public QDialog {
  Q_OBJECT
 public:
  RecurringEditor(AppState& state, std::optional<RecurringRule> rule, QWidget* parent = nullptr);

  // The start-month choices: the 25 keys from 12 months before the current month to 12 after,
  // plus `current` when outside them, without repeats, ascending.
  static std::vector<std::string> startMonthChoices(const std::string& current);

  // Runs the save: validators, the transfer check, the write; closes on success.
  void save();

  TxType type() const { return type_; }
  void setType(TxType type);
  QLineEdit* nameEdit() const { return name_; }
  MoneyField* amountField() const { return amount_; }
  CategoryDropdown* categoryField() const { return category_; }
  AccountDropdown* accountField() const { return account_; }
  AccountDropdown* toAccountField() const { return toAccount_; }
  QComboBox* dayBox() const { return day_; }
  QComboBox* startMonthBox() const { return startMonth_; }

 private:
  void rebuildPickers();
  std::vector<Account> visibleAccounts() const;
  bool validateName();

  AppState& state_;
  std::optional<RecurringRule> rule_;
  TxType type_ = TxType::expense;
  std::optional<int64_t> categoryId_, accountId_, toAccountId_;

  QButtonGroup* typeButtons_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLabel* nameError_ = nullptr;
  MoneyField* amount_ = nullptr;
  QWidget* pickers_ = nullptr;
  QVBoxLayout* pickersLayout_ = nullptr;
  CategoryDropdown* category_ = nullptr;
  AccountDropdown* account_ = nullptr;
  AccountDropdown* toAccount_ = nullptr;
  QComboBox* day_ = nullptr;
  QComboBox* startMonth_ = nullptr;
};

// Shows the editor modally; returns when it closes.
void showRecurringEditor(QWidget* parent, AppState& state, std::optional<RecurringRule> rule = std::nullopt);

}  // namespace vellumar
