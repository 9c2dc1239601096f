#pragma once
// Monthly budgets of a ledger: one per expense category, plus at most one for all expenses (no
// category). The table has no unique key; upsert keeps that rule.
//
// Usage:
//   BudgetRepository budgets(db);
//   budgets.upsert(ledgerId, std::nullopt, 300000);   // total expenses: 3000.00
//   budgets.upsert(ledgerId, categoryId, 80000);
//   auto w = budgets.watch(ledgerId);                 // stored order; re-runs on budgets
//   budgets.remove(id);                               // at once; returns the rows deleted
//   budgets.removeShown(shown);                       // the list's delete, over the budget it showed
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/query_watcher.h"

namespace vellumar {

class BudgetRepository {
 public:
  explicit BudgetRepository(AppDatabase& db) : db_(db) {}

  std::vector<Budget> list(int64_t ledgerId);
  std::optional<Budget> byId(int64_t id);
  std::unique_ptr<db::QueryWatcher<std::vector<Budget>>> watch(int64_t ledgerId);

  // Updates the amount of the ledger's budget for that category (IS NULL for none), else inserts.
  // Refused by the table's door with an ArgumentError, nothing written: an amount not above 0
  // ("金额必须大于 0") or past the amount bound, an unknown ledger ("账本不存在：id="), a category
  // that is not the ledger's ("分类不存在或不属于该账本：id=") or is no expense category
  // (kNotExpense + "：id=").
  void upsert(int64_t ledgerId, std::optional<int64_t> categoryId, int64_t amountMinor);
  int64_t remove(int64_t id);
  // The delete of a budget as the list showed it: nothing when it is gone; RowChangedError
  // "预算已被其他程序修改，未删除" when it differs from `shown` (amount or scope); else remove.
  void removeShown(const Budget& shown);
  // The budget editor's save over a stored budget: its amount, when it differs from
  // `amountBefore` (what the editor showed when it opened); nothing otherwise. When the stored
  // budget no longer equals `opened` (amount or scope), nothing is written and RowChangedError
  // says so. The new amount is checked as upsert checks it.
  void saveEdit(const Budget& opened, int64_t amountBefore, int64_t amountAfter);

  static constexpr const char* kNotExpense = "预算只能设在支出分类上";
  // The refusal of an amount (the declaration's), or nothing.
  static std::optional<std::string> amountError(int64_t amountMinor);

 private:
  AppDatabase& db_;
};

}  // namespace vellumar
