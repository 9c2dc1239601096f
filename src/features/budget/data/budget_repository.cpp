#include "features/budget/data/budget_repository.h"

namespace vellumar {

std::vector<Budget> BudgetRepository::list(int64_t ledgerId) {
  return db::select<Budget>(db_, "WHERE ledger_id = ?", ledgerId);
}

std::unique_ptr<db::QueryWatcher<std::vector<Budget>>> BudgetRepository::watch(int64_t ledgerId) {
  return std::make_unique<db::QueryWatcher<std::vector<Budget>>>(
      db_, std::vector<std::string>{"budgets"}, [&db = db_, ledgerId] { return BudgetRepository(db).list(ledgerId); });
}

void BudgetRepository::upsert(int64_t ledgerId, std::optional<int64_t> categoryId, int64_t amountMinor) {
  db_.transaction([&] {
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

int64_t BudgetRepository::remove(int64_t id) { return db::deleteWhere<Budget>(db_, "WHERE id = ?", id); }

}  // namespace vellumar
