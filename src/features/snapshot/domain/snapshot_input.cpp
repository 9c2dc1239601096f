/*
 * Supplies the two fallbacks the header declares: an account's stored sub-label, else its kind's
 * display label, and a record's stored surplus, else checked income minus expense.
 */
#include "features/snapshot/domain/snapshot_input.h"

#include "core/money/minor_units.h"

namespace vellumar {

std::string accountLabel(const SnapshotAccount& account) {
  if (account.kindLabel) return *account.kindLabel;
  return std::string(enums::label(account.kind));
}

int64_t surplusOf(const SnapshotAssetRecord& record) {
  if (record.surplusMinor) return *record.surplusMinor;
  return subMinor(record.incomeMinor, record.expenseMinor);
}

}  // namespace vellumar
