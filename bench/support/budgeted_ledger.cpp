/*
 * Copies the generated large ledger into a temporary folder and adds month-end balances and
 * budgets to it; the destructor deletes the copy.
 */
#include "support/budgeted_ledger.h"

#include <optional>
#include <system_error>

#include "core/db/tables/all.h"
#include "core/utils/month.h"
#include "features/budget/data/budget_repository.h"
#include "support/large_ledger.h"

namespace vellumar::bench {

namespace fs = std::filesystem;

void addUseHistory(AppDatabase& db, int64_t ledger, const LargeLedgerInfo& info) {
  db.transaction([&] {
    const auto accounts = db::select<Account>(db, "WHERE ledger_id = ?", ledger);
    int64_t step = 0;
    for (const auto& key : monthKeysBetween(parseMonthKey(info.firstMonth), parseMonthKey(info.lastMonth))) {
      ++step;
      for (const auto& a : accounts) {
        // step counts months from 1, and the balance is divided by 120 before the multiplication:
        // a balance of 1200000 gives 10000 in the first month and 30000 in the third.
        db::upsert(db, BalanceHistoryCompanion()
                           .set(&BalanceRecord::accountId, a.id)
                           .set(&BalanceRecord::month, key)
                           .set(&BalanceRecord::valueMinor, a.balanceMinor / 120 * step));
      }
    }
  });
  BudgetRepository budgets(db);
  budgets.upsert(ledger, std::nullopt, 1500000);
  for (const char* name : {"餐饮", "交通", "购物", "外卖", "娱乐旅行"}) {
    const auto id = db.queryInt("SELECT id FROM categories WHERE ledger_id = ? AND name = ?", ledger, name);
    // A category that is not found by name gets no budget.
    if (id) budgets.upsert(ledger, *id, 200000);
  }
}

BudgetedLedger::BudgetedLedger(const std::string& folderName, int transactions) {
  dir = fs::temp_directory_path() / folderName;
  path = copyLargeLedger(dir, transactions);
  db = AppDatabase::open(path.string());
  // Uses the smallest ledger id; value() throws if the copy holds no ledger.
  ledger = db->queryInt("SELECT min(id) FROM ledgers").value();
  addUseHistory(*db, ledger, ensureLargeLedger(transactions));
}

BudgetedLedger::~BudgetedLedger() {
  // Closing the database first lets the folder be removed; the error_code keeps a failed removal
  // from throwing.
  db.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace vellumar::bench
