#pragma once
// The settings tab "分类": the current ledger's two-level category tree of one type at a time
// (expense or income); add top-level and sub-categories, rename, archive and restore. Categories
// are never deleted here: archiving keeps them for the transactions that use them.
#include <QWidget>

#include <optional>

#include "core/db/tables/all.h"
#include "shared/widgets/card_list.h"

namespace vellumar {

class AppState;
class SegmentedButtons;

class CategoriesTab : public QWidget {
  Q_OBJECT
 public:
  explicit CategoriesTab(AppState& state, QWidget* parent = nullptr);

  // "新建一级分类" (no parent) or "新建子分类".
  void addCategory(std::optional<int64_t> parentId);
  void renameCategory(const LedgerCategory& category);
  void toggleArchived(const LedgerCategory& category);
  SegmentedButtons* typeChoice() const { return typeChoice_; }
  QScrollArea* scroll() const { return view_->scroll(); }

 private:
  void rebuild();
  QWidget* categoryRow(const LedgerCategory& category, bool topLevel, QWidget* parent);

  AppState& state_;
  SegmentedButtons* typeChoice_;
  CardList* view_;
};

}  // namespace vellumar
