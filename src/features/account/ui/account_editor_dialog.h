#pragma once
// The dialog that creates or edits an account ("新建账户" / "编辑账户"). A free type text decides
// the built-in kind and with it the fields shown (accountFieldsFor: holdings for investments, bill
// and repayment days for liabilities, a maturity date for every other kind). Its fields are an
// AccountForm; accountDraftFromForm makes the draft, AccountDraft::validate checks it.
#include <QDate>

#include <cstdint>
#include <optional>
#include <string>

#include "core/db/tables/all.h"
#include "features/account/domain/account_draft.h"
#include "features/account/domain/account_form.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/edit_conflict.h"

class QCheckBox;
class QComboBox;
class QCompleter;
class QLineEdit;
class QPushButton;
class QStringListModel;

namespace vellumar {

class AccountGroupField;
class ComboTextField;
class AppState;
class FormTextField;
class MoneyField;

class AccountEditorDialog : public FormDialog {
  Q_OBJECT
 public:
  AccountEditorDialog(AppState& state, std::optional<Account> account, QWidget* parent = nullptr);

  // Validates, asks about a kind conflict, then adds, or writes what was changed, on a worker, and
  // closes once written; false when it stays open without writing. When the account changed since the dialog showed it (an agent's write, a
  // booking), nothing is written: the fields show the account as it is now and a toast says so.
  bool save();
  // The account the dialog edits, as it showed it last (nothing for a new account).
  const std::optional<Account>& shownAccount() const { return account_; }
  // The form as the fields hold it now, and the record the dialog would store (without validating).
  AccountForm form() const;
  AccountDraft draft() const;

  // The controls, for tests and the screenshot tool.
  QLineEdit* typeEdit() const;
  ComboTextField* typeField() const { return type_; }
  AccountGroupField* groupField() const { return group_; }
  FormTextField* nameField() const { return name_; }
  FormTextField* institutionField() const { return institution_; }
  QComboBox* currencyCombo() const { return currency_; }
  MoneyField* balanceField() const { return balance_; }
  QWidget* holdingSection() const { return holdings_; }
  FormTextField* quantityField() const { return quantity_; }
  FormTextField* costPriceField() const { return costPrice_; }
  FormTextField* latestPriceField() const { return latestPrice_; }
  QWidget* daysRow() const { return days_; }
  QComboBox* billDayCombo() const { return billDay_; }
  QComboBox* repayDayCombo() const { return repayDay_; }
  QPushButton* maturityButton() const { return maturity_; }
  FormTextField* rateField() const { return rate_; }
  FormTextField* noteField() const { return note_; }
  QCheckBox* includeInStatsSwitch() const { return include_; }
  QStringListModel* suggestionModel() const { return suggestions_; }

  AccountKind chosenKind() const { return kind_; }
  std::optional<int64_t> chosenGroupId() const { return groupId_; }
  AccountKind effectiveKind() const;
  bool isCustomType() const;
  // Sets the maturity date as the date picker does.
  void setMaturityDate(const QDate& date);

 private:
  QString typeText() const;
  // Shows the account in every field and keeps it as the row the dialog edits.
  void load(const Account& account);
  // Loads the account as stored now (after someone else changed it).
  void reload();
  // The draft's message for the field, for the field's rule.
  std::optional<QString> messageFor(AccountField field) const;
  void showCurrency();
  // What the person chose outside the text fields, declared to kept_.
  void keepChoices();
  void onTypeChanged();
  void refresh();
  void refreshSuggestions();
  void recalc();
  void pickMaturity();
  bool confirmKindConflict();

  AppState& state_;
  std::optional<Account> account_;
  AccountForm shownForm_;  // the fields as they showed account_: what the user changed is the rest
  bool keptHoldings_ = false;  // account_ holds holdings its kind has none of (an earlier build stored them)
  KeptEdits kept_{this};  // what the person changed, kept over a reload

  AccountKind kind_ = AccountKind::cash;
  std::optional<int64_t> groupId_;
  std::string currencyCode_ = "CNY";
  std::optional<int64_t> billDayValue_, repayDayValue_;
  std::optional<QDate> maturityValue_;

  ComboTextField* type_;
  QCompleter* completer_;
  QStringListModel* suggestions_;
  AccountGroupField* group_;
  FormTextField* name_;
  FormTextField* institution_;
  QComboBox* currency_;
  MoneyField* balance_;
  QWidget* holdings_;
  FormTextField* quantity_;
  FormTextField* costPrice_;
  FormTextField* latestPrice_;
  QWidget* days_;
  QComboBox* billDay_;
  QComboBox* repayDay_;
  QPushButton* maturity_;
  QWidget* maturityRow_;
  FormTextField* rate_;
  FormTextField* note_;
  QCheckBox* include_;
};

// Opens the editor modally over `context`'s window for the account, or for a new one; returns
// when it closes.
void showAccountEditor(QWidget* context, AppState& state, const std::optional<Account>& account = std::nullopt);

}  // namespace vellumar
