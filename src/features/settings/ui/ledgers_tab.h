#pragma once
// The settings tab "账本": every ledger with the current one marked; a click makes a ledger
// current; "新建账本", edit (name and base currency) and delete after a confirmation.
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

#include "core/db/tables/all.h"
#include "features/ledger/data/ledger_repository.h"
#include "shared/widgets/card_list.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/form_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace vellumar {

class AppState;

// What the ledger dialog gives: the trimmed name and the chosen currency.
struct LedgerDialogResult {
  QString name;
  QString currency;
};

// "新建账本" / "编辑账本": a name (at most what the storage holds) and the base currency; "确定"
// with a blank name keeps the dialog open. Nothing when cancelled.
std::optional<LedgerDialogResult> showLedgerDialog(QWidget* parent, const QString& title, const QString& name = {},
                                                   const QString& currency = QStringLiteral("CNY"));

// "编辑账本": the ledger dialog over a stored ledger. "确定" (a blank name keeps it open) writes
// only what the person changed, and only over the ledger as it opened (LedgerRepository::saveEdit,
// on a worker); it closes when the write lands. When another program changed the ledger
// meanwhile, nothing is written and the dialog stays open over the ledger as stored now: the
// typed name and the chosen currency stay, the stored value under each where it differs, and one
// more "确定" writes them over the new row.
class LedgerEditor : public FormDialog {
  Q_OBJECT
 public:
  LedgerEditor(AppState& state, const Ledger& ledger, QWidget* parent = nullptr);
  QLineEdit* nameField() const { return name_; }
  QComboBox* currencyField() const { return currency_; }

 private:
  void save();
  void reload();
  void showStored(const Ledger& stored);

  AppState& state_;
  Ledger opened_;
  LedgerValues shown_;  // what the fields showed of opened_
  QLineEdit* name_ = nullptr;
  QComboBox* currency_ = nullptr;
  QWidget* currencyColumn_ = nullptr;
  KeptEdits kept_{this};
};

class LedgersTab : public QWidget {
  Q_OBJECT
 public:
  explicit LedgersTab(AppState& state, QWidget* parent = nullptr);

  void createLedger();
  void editLedger(const Ledger& ledger);
  void confirmDelete(const Ledger& ledger);
  QScrollArea* scroll() const { return view_->scroll(); }
  // What the tab is doing while a ledger is deleted; hidden otherwise.
  QLabel* progress() const { return progress_; }

 private:
  void rebuild();

  AppState& state_;
  CardList* view_;
  QLabel* progress_;
};

}  // namespace vellumar
