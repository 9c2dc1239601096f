/*
 * Reads and writes one ledger's rows of the categories table through the database's select, insert
 * and update helpers. tree builds a CategoryTree from listAll's rows, and watchTree runs that same
 * build inside a QueryWatcher tied to the "categories" table. The repository holds only a
 * reference to the database, so the database must outlive it and any watcher it returns.
 */
#include "features/category/data/category_repository.h"

#include "core/errors.h"
#include "features/category/domain/category_name.h"

namespace vellumar {

std::vector<LedgerCategory> CategoryRepository::listAll(int64_t ledgerId) {
  return db::select<LedgerCategory>(db_, "WHERE ledger_id = ?", ledgerId);
}

CategoryTree CategoryRepository::tree(int64_t ledgerId) { return CategoryTree(listAll(ledgerId)); }

std::unique_ptr<db::QueryWatcher<CategoryTree>> CategoryRepository::watchTree(int64_t ledgerId) {
  // The lambda captures the database by reference and the ledger id by value, and builds a new
  // repository on each run.
  return std::make_unique<db::QueryWatcher<CategoryTree>>(
      db_, std::vector<std::string>{"categories"}, [&db = db_, ledgerId] { return CategoryRepository(db).tree(ledgerId); });
}

int64_t CategoryRepository::add(int64_t ledgerId, const std::string& name, std::optional<int64_t> parentId,
                                CategoryType type) {
  // The door refuses a name that breaks its rules, a parent that is not a top level category of
  // the ledger and of the type, in the declaration's words.
  const auto highest = db_.queryInt("SELECT MAX(sort_order) FROM categories WHERE ledger_id = ? AND type = ?",
                                    ledgerId, std::string(enums::name(type)));
  // The maximum is taken over archived categories and children of the type too. A type with orders
  // 0, 1 and 4 gives the new category 5.
  return db::insert(db_, CategoriesCompanion()
                             .set(&LedgerCategory::ledgerId, ledgerId)
                             .set(&LedgerCategory::type, type)
                             .set(&LedgerCategory::parentId, parentId)
                             .set(&LedgerCategory::name, name)
                             .set(&LedgerCategory::sortOrder, highest ? *highest + 1 : 0)
                             .set(&LedgerCategory::archived, false));
}

int64_t CategoryRepository::rename(int64_t id, const std::string& name) {
  return db::update(db_, CategoriesCompanion().set(&LedgerCategory::name, name), "WHERE id = ?", id);
}

int64_t CategoryRepository::setArchived(int64_t id, bool archived) {
  // This reaches only the category and its direct children. Restoring a child alone leaves an
  // archived parent archived.
  return db::update(db_, CategoriesCompanion().set(&LedgerCategory::archived, archived),
                    "WHERE id = ? OR parent_id = ?", id, id);
}

}  // namespace vellumar
