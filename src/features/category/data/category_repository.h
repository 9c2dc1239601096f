#pragma once
// A ledger's categories: the watched tree and the three writes (add, rename, archive/restore).
// Categories are never deleted one by one; archiving keeps every record that refers to them.
//
// Usage:
//   CategoryRepository categories(db);
//   CategoryTree tree = categories.tree(ledgerId);
//   auto w = categories.watchTree(ledgerId);          // re-runs after every change of categories
//   int64_t id = categories.add(ledgerId, "宠物", std::nullopt, CategoryType::expense);
//   categories.rename(id, "宠物用品");
//   categories.setArchived(id, true);                  // a root takes its children with it
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/query_watcher.h"
#include "features/category/domain/category_tree.h"

namespace vellumar {

class CategoryRepository {
 public:
  explicit CategoryRepository(AppDatabase& db) : db_(db) {}

  // All categories of the ledger, archived ones included, in no particular order.
  std::vector<LedgerCategory> listAll(int64_t ledgerId);
  CategoryTree tree(int64_t ledgerId);
  std::unique_ptr<db::QueryWatcher<CategoryTree>> watchTree(int64_t ledgerId);

  // Both writes refuse a name that breaks categoryNameError (ArgumentError with its message).
  // Sort order one above the highest of the ledger's categories of that type (0 for the first);
  // not archived. The name is stored as given; the parent is not checked. Returns the new id.
  int64_t add(int64_t ledgerId, const std::string& name, std::optional<int64_t> parentId, CategoryType type);
  // Returns the rows changed (0 for an unknown id).
  int64_t rename(int64_t id, const std::string& name);
  // Sets the flag on the category and on every category whose parent it is; returns the rows changed.
  int64_t setArchived(int64_t id, bool archived);

 private:
  AppDatabase& db_;
};

}  // namespace vellumar
