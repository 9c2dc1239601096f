#include "features/report/data/report_queries.h"

#include "core/db/table.h"

namespace vellumar {

std::vector<BalanceRecord> balanceHistoryOf(db::Database& db, int64_t ledgerId) {
  return db::query<BalanceRecord>(db, kBalanceHistorySql, ledgerId);
}

}  // namespace vellumar
