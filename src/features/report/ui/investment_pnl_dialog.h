#pragma once
// The dialog in which the user adds, edits or deletes one investment P&L record: the year (through
// the year chooser), the channel and the asset class (free text with presets), the principal, the
// P&L and a decision note. The fields are an InvestmentPnlForm: its validate() gives the messages.
// Amounts are shown as typed, never masked.
//
//   showInvestmentPnlDialog(this, state);          // a new record of this year
//   showInvestmentPnlDialog(this, state, row);     // edit or delete that record
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/tables/all.h"
#include "features/report/domain/record_forms.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/edit_conflict.h"

class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace vellumar {

class AppState;
class FormTextField;

class InvestmentPnlDialog : public FormDialog {
  Q_OBJECT
 public:
  InvestmentPnlDialog(AppState& state, std::optional<InvestmentPnl> record, QWidget* parent = nullptr);

  // The year chooser (modal); tests put their own hook here.
  std::function<std::optional<int>(int initialYear)> pickYear;

  // The fields' checks, then the write; closes when written. A refusal of the store is a toast
  // and the dialog keeps what was typed. Without a current ledger nothing happens. An edit writes
  // only what the user changed; when the record changed since the dialog showed it, nothing is
  // written, the fields show it as it is now and a toast says so.
  void save();
  // Asks first; deletes and closes on confirmation.
  void remove();
  // Opens the year chooser and takes the chosen year.
  void chooseYear();
  void setYear(int year);

  InvestmentPnlForm form() const;
  int year() const { return year_; }
  QPushButton* yearButton() const { return yearButton_; }
  FormTextField* channelField() const { return channel_; }
  FormTextField* assetClassField() const { return assetClass_; }
  FormTextField* principalField() const { return principal_; }
  FormTextField* pnlField() const { return pnl_; }
  QPlainTextEdit* noteEdit() const { return note_; }
  // The presets' menu of the channel or the asset-class field.
  QMenu* presetMenu(FormTextField* field) const;
  // Null for a new record.
  QPushButton* deleteButton() const { return delete_; }

 private:
  FormTextField* presetField(const QString& label, const std::vector<std::string_view>& presets,
                             std::optional<std::string> InvestmentPnlForm::Errors::*error,
                             std::string InvestmentPnlForm::*text, const char* name);

  void showForm(const InvestmentPnlForm& form);
  // Shows the record as stored now (after someone else changed it).
  void reload();

  AppState& state_;
  std::optional<InvestmentPnl> record_;
  InvestmentPnlForm shownForm_;  // the fields as they showed record_: what the user changed is the rest
  KeptEdits kept_{this};  // what the person changed, kept over a reload
  int year_ = 0;
  QPushButton* yearButton_ = nullptr;
  FormTextField* channel_ = nullptr;
  FormTextField* assetClass_ = nullptr;
  FormTextField* principal_ = nullptr;
  FormTextField* pnl_ = nullptr;
  QPlainTextEdit* note_ = nullptr;
  QPushButton* delete_ = nullptr;
};

// Shows the dialog modally; returns when it closes.
void showInvestmentPnlDialog(QWidget* parent, AppState& state, std::optional<InvestmentPnl> record = std::nullopt);

}  // namespace vellumar
