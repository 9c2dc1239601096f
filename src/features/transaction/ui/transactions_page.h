#pragma once
// The page at "/transactions" ("流水"): one month of the current ledger's transactions grouped by
// day, narrowed by type and by a search text, with the month's totals in the base currency; adds
// ("记一笔", Ctrl+N / Meta+N), edits and deletes transactions. The month, type and keyword live in
// txFilterProvider and survive leaving the page and switching ledgers.
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "core/db/tables/all.h"
#include "features/transaction/domain/tx_day_groups.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vellumar {

class AppState;
class AsyncView;
class LazyList;
class MonthSwitcher;
class SegmentedButtons;
class ShownPageStack;

class TransactionsPage : public QWidget {
  Q_OBJECT
 public:
  explicit TransactionsPage(AppState& state, QWidget* parent = nullptr);

  // ---- controls and contents (for tests and the screenshot tool) ----
  QPushButton* addButton() const { return add_; }
  MonthSwitcher* monthSwitcher() const { return month_; }
  SegmentedButtons* typeButtons() const { return types_; }
  QLineEdit* searchField() const { return search_; }
  // The totals text, or empty while there are no totals.
  QString totalsText() const;
  LazyList* list() const { return list_; }
  // The grouped items now shown (headers and rows).
  const std::vector<TxListItem>& items() const { return items_; }
  bool showsEmptyHint() const;

  // ---- actions ----
  void openEditor(const std::optional<TxRecord>& record = std::nullopt);
  // Asks first; deletes the row only as it was when asked. A row changed meanwhile is not deleted:
  // the page says so and asks again over the row as it is now.
  void deleteTransaction(const TxRecord& record);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void onFilterChanged();
  void refreshList();
  void refreshTotals();

  AppState& state_;
  QPushButton* add_;
  MonthSwitcher* month_;
  SegmentedButtons* types_;
  QLineEdit* search_;
  QLabel* totals_;
  AsyncView* async_;
  ShownPageStack* content_;
  QWidget* empty_;
  LazyList* list_;
  // The grouped list shown; the items point into the records, which the pointer keeps alive.
  std::shared_ptr<const std::vector<TxRecord>> records_;
  std::vector<TxListItem> items_;
};

}  // namespace vellumar
