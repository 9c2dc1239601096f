/*
 * Builds the settings tab of a ledger's monthly budgets and the modal editor behind it. The tab
 * rebuilds its cards whenever the budgets or the category tree provider changes. Each card deletes
 * through removeShown over the budget it was built from, and can open the editor. The editor
 * offers the total scope plus the top-level expense categories. It saves a new budget by upsert
 * and an existing one by saveEdit over the opened amount. On a row-changed refusal it reloads the
 * stored budget.
 */
#include "features/budget/ui/budgets_tab.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/db/app_database.h"
#include "core/money/money.h"
#include "features/budget/data/budget_repository.h"
#include "features/budget/providers/budget_providers.h"
#include "features/category/providers/category_providers.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/transaction/domain/tx_draft.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/theme/icons.h"
#include "shared/widgets/card_list.h"
#include "shared/widgets/dropdown.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/field_parts.h"
#include "shared/widgets/money_field.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

QString budgetTitle(const Budget& budget, const CategoryTree* tree) {
  if (!budget.categoryId) return QStringLiteral("总支出");
  if (!tree) return {};
  return qs(tree->fullName(budget.categoryId));
}

BudgetCard::BudgetCard(const Budget& budget, const CategoryTree* tree, QWidget* parent)
    : ListCard(budgetTitle(budget, tree), QStringLiteral("每月 ") + qs(Money::format(budget.amountMinor)),
               QStringLiteral("删除"), parent) {
  setObjectName(QStringLiteral("budgetCard"));
}

BudgetsTab::BudgetsTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("budgetsTab"));
  // The default hook needs the loaded category tree for the scope list, so before the tree loads a
  // request opens nothing. The editor runs modally and lives only for this call.
  openEditor = [this](std::optional<Budget> budget) {
    auto* tree = state_.get(categoryTreeProvider);
    if (!tree->hasData()) return;
    BudgetEditor editor(state_, *tree->value(), std::move(budget), this);
    editor.exec();
  };
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(12);
  auto* header = new QHBoxLayout;
  auto* intro = new QLabel(QStringLiteral("预算每月自动生效；一级分类预算包含其子分类。总览页显示本月执行进度。"), this);
  intro->setWordWrap(true);
  header->addWidget(intro, 1);
  add_ = new QPushButton(materialIcon(QStringLiteral("add"), &ColorScheme::onPrimary, 18),
                         QStringLiteral("添加预算"), this);
  add_->setObjectName(QStringLiteral("addBudget"));
  add_->setProperty("variant", "filled");
  connect(add_, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
  header->addWidget(add_);
  col->addLayout(header);
  view_ = new CardList(this);
  view_->setEmptyHint(QStringLiteral("还没有预算"), QStringLiteral("inbox"), QStringLiteral("noBudgets"));
  col->addWidget(view_, 1);
  // Rebuilt on a change of either provider, and once now for the values already there.
  onProvidersChanged(this, {state_.get(budgetsProvider), state_.get(categoryTreeProvider)}, [this] { rebuild(); });
  rebuild();
}

void BudgetsTab::rebuild() {
  auto* treeProvider = state_.get(categoryTreeProvider);
  const CategoryTree* tree = treeProvider->hasData() ? &*treeProvider->value() : nullptr;
  // Adding waits for the tree, since the editor's scope list comes from it. Cards built before the
  // tree loads get empty titles until the next rebuild.
  add_->setEnabled(tree != nullptr);
  view_->showList(state_.get(budgetsProvider), [this, tree](const Budget& b) {
    auto* card = new BudgetCard(b, tree);
    // At once, without a question or a toast: the list follows through the watched budgets. Only
    // the budget as the card shows it goes; one another program changed since is kept, the refusal
    // said, and the window takes that write up so the card shows the budget as it is now.
    connect(card, &BudgetCard::deleteRequested, this, [this, b] {
      state_.write(this, [b](AppDatabase& db) { BudgetRepository(db).removeShown(b); }, {},
                   {.rowChanged = [this] { state_.markAllTablesChanged(); }});
    });
    // The tree is checked again at click time, so a replaced openEditor hook is never called while
    // the tree is missing.
    connect(card, &BudgetCard::openRequested, this, [this, b] {
      if (state_.get(categoryTreeProvider)->hasData()) openEditor(b);
    });
    return card;
  });
}

BudgetEditor::BudgetEditor(AppState& state, const CategoryTree& tree, std::optional<Budget> budget, QWidget* parent)
    : FormDialog(parent, QStringLiteral("月度预算"), 360), state_(state), budget_(budget) {
  setObjectName(QStringLiteral("budgetEditor"));
  auto* scopeField = new QWidget;
  auto* col = fieldColumn(scopeField, QStringLiteral("范围"));
  scope_ = new QComboBox(scopeField);
  scope_->setObjectName(QStringLiteral("scopeBox"));
  scope_->setAccessibleName(QStringLiteral("范围"));
  configureDropdown(scope_);
  // The total scope carries an invalid QVariant. save maps invalid data to no category, which
  // upsert matches only against the row whose category IS NULL.
  scope_->addItem(QStringLiteral("总支出"), QVariant());
  for (const LedgerCategory& c : tree.roots(CategoryType::expense)) scope_->addItem(qs(c.name), QVariant::fromValue(c.id));
  const std::optional<int64_t> chosen = budget ? budget->categoryId : std::nullopt;
  if (chosen) {
    const int at = scope_->findData(QVariant::fromValue(*chosen));
    // An existing budget of a category that is archived or gone still shows its own scope.
    if (at >= 0) scope_->setCurrentIndex(at);
    else {
      scope_->addItem(qs(tree.fullName(chosen)), QVariant::fromValue(*chosen));
      scope_->setCurrentIndex(scope_->count() - 1);
    }
  }
  // An existing budget's scope is fixed because saveEdit writes only the amount and compares the
  // scope with the opened budget.
  scope_->setEnabled(!budget);
  col->addWidget(scope_);
  add(scopeField);

  // Enter in the amount saves, as in a transaction's amount.
  amount_ = add(new MoneyField(QStringLiteral("每月金额"), MoneyFieldOptions{.autofocus = true, .onSubmit = [this] { save(); }}));
  amount_->setObjectName(QStringLiteral("amountField"));
  // A budget's amount follows a transaction's amount rule.
  amount_->setFormRule([this]() -> std::optional<QString> {
    // Text that does not parse counts as 0, which the positive-amount rule refuses.
    const auto message = positiveAmountError(Money::parse(str(amount_->text())).value_or(0));
    return message ? std::optional<QString>(qs(*message)) : std::nullopt;
  });
  if (budget) amount_->setText(editableAmount(budget->amountMinor));

  addCancelButton();
  save_ = FormDialog::addButton(QStringLiteral("保存"), Primary, "saveButton");
  connect(save_, &QPushButton::clicked, this, &BudgetEditor::save);
  // Marked after the stored amount is filled in, so that amount counts as shown rather than as an
  // edit to keep over a reload.
  kept_.markShown();
  refit();
}

void BudgetEditor::save() {
  // Enter in the amount while the last save runs (its buttons held) starts no second one.
  if (!save_->isEnabled()) return;
  if (!validateFields(amount_)) return;
  auto* ledger = state_.get(currentLedgerProvider);
  if (!ledger->hasData()) return;
  // The unchecked dereference relies on validateFields having accepted the amount field, whose
  // rule refuses text that does not parse.
  const int64_t amount = *Money::parse(str(amount_->text()));
  const QVariant data = scope_->currentData();
  const std::optional<int64_t> category = data.isValid() ? std::optional<int64_t>(data.toLongLong()) : std::nullopt;
  const int64_t ledgerId = ledger->value()->id;
  // An existing budget gets only a changed amount, and only over the amount it showed.
  state_.write(
      this,
      [opened = budget_, amount, ledgerId, category](AppDatabase& db) {
        BudgetRepository repo(db);
        // The opened amount is passed as the amount before, so saving an unchanged amount writes
        // nothing and the editor still closes through accept. For a new budget whose scope already
        // has one, upsert replaces that amount.
        if (opened) repo.saveEdit(*opened, opened->amountMinor, amount);
        else repo.upsert(ledgerId, category, amount);
      },
      [this] { accept(); }, {.rowChanged = [this] { reload(); }, .busy = rowButtons()});
}

void BudgetEditor::reload() {
  // A new budget has nothing stored to reload.
  if (!budget_) return;
  state_.read<std::optional<Budget>>(
      this, [id = budget_->id](AppDatabase& db) { return BudgetRepository(db).byId(id); },
      [this](std::optional<Budget> stored) {
        // A budget deleted since is left as shown. Otherwise budget_ becomes the stored row, so
        // the next save compares against it, and the field takes the stored amount unless the
        // person's edit is kept over it.
        if (!stored) return;
        kept_.keepOver([&] {
          budget_ = *stored;
          amount_->setText(editableAmount(stored->amountMinor));
        });
      });
}

}  // namespace vellumar
