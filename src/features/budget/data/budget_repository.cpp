#include "features/budget/data/budget_repository.h"

#include "core/db/row_edit.h"
#include "core/errors.h"

namespace vellumar {

std::vector<Budget> BudgetRepository::list(int64_t ledgerId) {
  return db::select<Budget>(db_, "WHERE ledger_id = ?", ledgerId);
}

std::optional<Budget> BudgetRepository::byId(int64_t id) { return db::selectOne<Budget>(db_, "WHERE id = ?", id); }

std::unique_ptr<db::QueryWatcher<std::vector<Budget>>> BudgetRepository::watch(int64_t ledgerId) {
  return std::make_unique<db::QueryWatcher<std::vector<Budget>>>(
      db_, std::vector<std::string>{"budgets"}, [&db = db_, ledgerId] { return BudgetRepository(db).list(ledgerId); });
}

std::optional<std::string> BudgetRepository::amountError(int64_t amountMinor) {
  return db::valueFault(*db::tableOf<Budget>().findColumn("amount_minor"), db::ValueView::of(amountMinor), db::Scope::made);
}

void BudgetRepository::upsert(int64_t ledgerId, std::optional<int64_t> categoryId, int64_t amountMinor) {
  db_.transaction([&] {
    // The door refuses an amount not above 0 or past the bound, an unknown ledger, and a category
    // that is not the ledger's or not an expense one (an income category's budget would never
    // move), in the declaration's words.
    // A missing category matches only the row without one; NULL is never compared by equality.
    const auto existing =
        categoryId ? db::selectOne<Budget>(db_, "WHERE ledger_id = ? AND category_id = ? LIMIT 1", ledgerId, *categoryId)
                   : db::selectOne<Budget>(db_, "WHERE ledger_id = ? AND category_id IS NULL LIMIT 1", ledgerId);
    if (!existing) {
      db::insert(db_, BudgetsCompanion()
                          .set(&Budget::ledgerId, ledgerId)
                          .set(&Budget::categoryId, categoryId)
                          .set(&Budget::amountMinor, amountMinor));
    } else {
      db::update(db_, BudgetsCompanion().set(&Budget::amountMinor, amountMinor), "WHERE id = ?", existing->id);
    }
  });
}

void BudgetRepository::saveEdit(const Budget& opened, int64_t amountBefore, int64_t amountAfter) {
  // The scope is shown too (fixed in the editor): a budget moved to another scope is no longer it.
  auto shown = [&](int64_t amount) {
    return BudgetsCompanion().set(&Budget::categoryId, opened.categoryId).set(&Budget::amountMinor, amount);
  };
  db::saveOverOpened(db_, opened, shown(amountBefore), shown(amountAfter), db::EditMessages::of("预算"), [&](const Budget& merged) {
    db::update(db_, BudgetsCompanion().set(&Budget::amountMinor, merged.amountMinor), "WHERE id = ?", merged.id);
  });
}

int64_t BudgetRepository::remove(int64_t id) { return db::deleteWhere<Budget>(db_, "WHERE id = ?", id); }

void BudgetRepository::removeShown(const Budget& shown) {
  db::removeOverShown(db_, shown, "预算", [&](const Budget& row) { remove(row.id); });
}

}  // namespace vellumar
