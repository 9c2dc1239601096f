#pragma once
// The settings tab "账本": every ledger with the current one marked; a click makes a ledger
// current; "新建账本", edit (name and base currency) and delete after a confirmation.
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

#include "core/db/tables/all.h"
#include "shared/widgets/card_list.h"

class QLabel;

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
