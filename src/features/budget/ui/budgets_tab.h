#pragma once
// The settings page's tab "预算": the current ledger's monthly budgets as cards (the total budget
// and one per top-level expense category), deleted at once, and the editor "月度预算", which saves
// through the store's upsert, so a second budget of one scope replaces the first one's amount.
#include <QFrame>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/db/tables/transactions.h"
#include "features/category/domain/category_tree.h"
#include "shared/widgets/card_list.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/list_card.h"
#include "shared/widgets/edit_conflict.h"

class QComboBox;
class QPushButton;

namespace vellumar {

class AppState;
class MoneyField;

// The card's title: "总支出" for the total budget; the category's full name ("餐饮 / 外卖" for a
// sub-category, "未分类" for an id not in the tree); empty while the tree has not loaded.
QString budgetTitle(const Budget& budget, const CategoryTree* tree);

class BudgetCard : public ListCard {
  Q_OBJECT
 public:
  BudgetCard(const Budget& budget, const CategoryTree* tree, QWidget* parent = nullptr);
};

class BudgetsTab : public QWidget {
  Q_OBJECT
 public:
  explicit BudgetsTab(AppState& state, QWidget* parent = nullptr);
  QPushButton* addButton() const { return add_; }
  CardList* view() const { return view_; }
  // Opens the editor (modal) for a new budget (nothing) or an existing one; the hook lets tests
  // see the call instead.
  std::function<void(std::optional<Budget>)> openEditor;

 private:
  void rebuild();

  AppState& state_;
  QPushButton* add_;
  CardList* view_;
};

// "月度预算": the scope ("总支出" or a live top-level expense category; fixed for an existing
// budget) and the monthly amount, which must be above 0.
class BudgetEditor : public FormDialog {
  Q_OBJECT
 public:
  BudgetEditor(AppState& state, const CategoryTree& tree, std::optional<Budget> budget, QWidget* parent = nullptr);
  QComboBox* scopeBox() const { return scope_; }
  MoneyField* amountField() const { return amount_; }
  // Validates; when valid, writes the upsert (a new budget) or the changed amount (an existing one)
  // and closes. When the budget changed since the editor showed it, nothing is written, the
  // amount shows the stored one and a toast says so.
  void save();

 private:
  // Shows the amount as stored now (after someone else changed it).
  void reload();

  AppState& state_;
  std::optional<Budget> budget_;  // as shown: its amount is what the field started with
  KeptEdits kept_{this};  // what the person changed, kept over a reload
  QComboBox* scope_;
  MoneyField* amount_;
  QPushButton* save_ = nullptr;
};

}  // namespace vellumar
