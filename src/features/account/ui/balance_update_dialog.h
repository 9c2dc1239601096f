#pragma once
// The stock-take of one account: its actual balance or, for a holding, its latest unit price.
// Sets the balance without recording any income, expense or transfer.

#include "core/db/tables/accounts.h"
#include "shared/widgets/form_dialog.h"

namespace vellumar {

class AppState;
class FormTextField;
class MoneyField;

class BalanceUpdateDialog : public FormDialog {
  Q_OBJECT
 public:
  // The account as it is now; it is not read again while the dialog is open.
  BalanceUpdateDialog(AppState& state, Account account, QWidget* parent = nullptr);

  // Null unless the account's quantity reads as a number.
  FormTextField* priceField() const { return price_; }
  MoneyField* valueField() const { return value_; }
  // Validates, then stores the balance (and the price, when given) on a worker and closes once
  // stored; false when a field refused it and nothing was written.
  bool save();

 private:
  AppState& state_;
  Account account_;
  bool hasQuantity_;
  FormTextField* price_ = nullptr;
  MoneyField* value_;
};

// Opens the dialog modally over `context`'s window; returns when it closes.
void showBalanceUpdate(QWidget* context, AppState& state, const Account& account);

}  // namespace vellumar
