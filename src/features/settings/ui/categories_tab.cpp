/*
 * Shows the current ledger's categories of one type, kept in categoriesTabTypeProvider. The
 * segmented selector only writes that provider, and any change to it or to categoryTreeProvider
 * calls rebuild, which re-syncs the selector and draws one card per root with its children
 * indented beneath it. Add, rename and archive each send a lambda holding copies of ids and text
 * to state_.write. The tab never redraws itself after a write; a new tree reaches the screen only
 * through the provider watch.
 */
#include "features/settings/ui/categories_tab.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/db/app_database.h"
#include "features/category/data/category_repository.h"
#include "features/category/domain/category_name.h"
#include "features/category/providers/category_providers.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/settings/providers/settings_tab_providers.h"
#include "features/settings/ui/settings_kit.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/widgets/card_list.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/segmented_buttons.h"

namespace vellumar {

namespace {
// Left margin in pixels that sets child rows apart from their root row inside a card.
constexpr int kChildIndent = 32;
}

CategoriesTab::CategoriesTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("categoriesTab"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 12, 0, 0);
  col->setSpacing(12);
  auto* header = new QHBoxLayout;
  // The type provider is fetched once here, both for the initial selection and for the watch set
  // up below.
  auto* type = state_.get(categoriesTabTypeProvider);
  // Index 0 is expense and index 1 is income; a type that has not loaded yet counts as expense.
  typeChoice_ = new SegmentedButtons({labelOf(CategoryType::expense), labelOf(CategoryType::income)},
                                     type->valueOr(CategoryType::expense) == CategoryType::income ? 1 : 0,
                                     [this](int index) {
                                       // The callback only stores the new type; the visible tree
                                       // follows through the provider watch and rebuild.
                                       state_.get(categoriesTabTypeProvider)
                                           ->set(index == 1 ? CategoryType::income : CategoryType::expense);
                                     },
                                     this);
  typeChoice_->setObjectName(QStringLiteral("categoryType"));
  header->addWidget(typeChoice_);
  header->addStretch(1);
  auto* add = variantButton(QStringLiteral("一级分类"), "filled", "addRootCategory", this, QStringLiteral("add"));
  connect(add, &QPushButton::clicked, this, [this] { addCategory(std::nullopt); });
  header->addWidget(add);
  col->addLayout(header);
  view_ = new CardList(CardList::Look{QMargins(0, 0, 8, 24), 12}, this);
  col->addWidget(view_, 1);
  // The watch reacts only to later changes, so rebuild is also called once directly for the first
  // drawing.
  onProvidersChanged(this, {state_.get(categoryTreeProvider), type}, [this] { rebuild(); });
  rebuild();
}

void CategoriesTab::rebuild() {
  const CategoryType type = state_.get(categoriesTabTypeProvider)->valueOr(CategoryType::expense);
  // Re-selecting here keeps the selector in step when the type provider was changed from
  // elsewhere.
  typeChoice_->setSelected(type == CategoryType::income ? 1 : 0);
  auto* tree = state_.get(categoryTreeProvider);
  // When showStateOf returns false, rebuild stops before it reads tree->value().
  if (!view_->showStateOf(tree)) return;
  // Archived roots are listed too, each with its own card; for example, roots A (archived) and B
  // give two cards, A's title marked as archived.
  view_->showRows(tree->value()->roots(type, /*includeArchived=*/true), [this, tree](const LedgerCategory& root) {
    QFrame* card = makeCard(nullptr, 0, 0);
    card->setObjectName(QStringLiteral("categoryCard"));
    card->layout()->setContentsMargins(0, 4, 0, 4);
    card->layout()->addWidget(categoryRow(root, true, card));
    // Children are listed with archived ones included, in the order childrenOf returns them.
    for (const LedgerCategory& child : tree->value()->childrenOf(root.id, /*includeArchived=*/true)) {
      QWidget* row = categoryRow(child, false, card);
      row->setContentsMargins(kChildIndent, 0, 0, 0);
      card->layout()->addWidget(row);
    }
    return card;
  });
}

QWidget* CategoriesTab::categoryRow(const LedgerCategory& category, bool topLevel, QWidget* parent) {
  QString title = qs(category.name);
  if (category.archived) title += QStringLiteral("（已归档）");
  auto* row = new SettingsRow(title, {}, parent);
  row->setObjectName(topLevel ? QStringLiteral("rootCategoryRow") : QStringLiteral("childCategoryRow"));
  // The row carries its category id as a property, so the row can be matched to its category from
  // outside.
  row->setProperty("categoryId", qlonglong(category.id));
  row->titleLabel()->setProperty("strong", topLevel);
  row->titleLabel()->setProperty("muted", category.archived);
  // Only active top-level rows offer "add child", which keeps the tree at two levels and prevents
  // new children under an archived root.
  if (topLevel && !category.archived) {
    auto* addChild = iconButton(QStringLiteral("add"), QStringLiteral("添加子分类"), "addChildCategory", row);
    // The id is copied so the lambda does not refer to the category passed in.
    const int64_t id = category.id;
    connect(addChild, &QToolButton::clicked, this, [this, id] { addCategory(id); });
    row->addTrailing(addChild);
  }
  auto* rename = iconButton(QStringLiteral("edit"), QStringLiteral("改名"), "renameCategory", row);
  // The whole category is copied into the lambda, so rename and archive act on the row's data as
  // it was at the last rebuild.
  connect(rename, &QToolButton::clicked, this, [this, category] { renameCategory(category); });
  row->addTrailing(rename);
  auto* archive = category.archived
                      ? iconButton(QStringLiteral("unarchive"), QStringLiteral("恢复"), "restoreCategory", row)
                      : iconButton(QStringLiteral("archive"), QStringLiteral("归档（历史流水保留）"), "archiveCategory", row);
  connect(archive, &QToolButton::clicked, this, [this, category] { toggleArchived(category); });
  row->addTrailing(archive);
  return row;
}

void CategoriesTab::addCategory(std::optional<int64_t> parentId) {
  const QString title = parentId ? QStringLiteral("新建子分类") : QStringLiteral("新建一级分类");
  // The length limit is kCategoryNameMax; an empty optional means the prompt was cancelled.
  const auto name = promptText(this, title, {}, QStringLiteral("名称"), static_cast<int>(kCategoryNameMax));
  if (!name) return;
  auto* ledger = state_.get(currentLedgerIdProvider);
  if (!ledger->hasData()) return;  // no current ledger known yet: the text is dropped
  const int64_t ledgerId = *ledger->value();
  // Type is read at save time, so the new category takes whichever type the selector shows now.
  const CategoryType type = state_.get(categoriesTabTypeProvider)->valueOr(CategoryType::expense);
  // Everything the write needs is captured by value and converted to std::string beforehand.
  state_.write(this, [ledgerId, text = str(*name), parentId, type](AppDatabase& db) {
    CategoryRepository(db).add(ledgerId, text, parentId, type);
  });
}

void CategoriesTab::renameCategory(const LedgerCategory& category) {
  const auto name = promptText(this, QStringLiteral("分类改名"), qs(category.name), QStringLiteral("名称"), static_cast<int>(kCategoryNameMax));
  if (!name) return;
  state_.write(this, [id = category.id, text = str(*name)](AppDatabase& db) { CategoryRepository(db).rename(id, text); });
}

void CategoriesTab::toggleArchived(const LedgerCategory& category) {
  // The new flag is the opposite of the snapshot's flag, so a row drawn before another change
  // still flips its own shown state.
  state_.write(this, [id = category.id, archived = !category.archived](AppDatabase& db) {
    CategoryRepository(db).setArchived(id, archived);
  });
}

}  // namespace vellumar
