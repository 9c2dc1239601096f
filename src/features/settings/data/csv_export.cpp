#include "features/settings/data/csv_export.h"

#include <filesystem>
#include <map>

#include "core/storage/atomic_file.h"
#include "features/account/data/account_repository.h"
#include "features/category/data/category_repository.h"
#include "features/settings/domain/transactions_csv.h"
#include "features/transaction/data/transaction_repository.h"

namespace vellumar {

int64_t exportLedgerCsv(AppDatabase& db, int64_t ledgerId, const std::string& path) {
  const TxFilter everything{DateTime::local(1970, 1, 1), DateTime::local(2200, 1, 1)};
  const auto rows = TransactionRepository(db).list(ledgerId, everything);
  std::map<int64_t, Account> accounts;
  for (Account& a : AccountRepository(db).listAll(ledgerId)) accounts.emplace(a.id, std::move(a));
  // An export killed half-way left its temporary file (under any earlier export's name); the next
  // export into that folder clears such leftovers away.
  const std::filesystem::path target = resolveSymlinks(path);
  removeDeadTemporaries(target.has_parent_path() ? target.parent_path() : std::filesystem::path("."),
                        [](std::string_view base) { return base.size() > 4 && base.substr(base.size() - 4) == ".csv"; });
  // Made from the ledger: no more open than the ledger file.
  writeFileAtomically(path, transactionsToCsv(rows, CategoryRepository(db).tree(ledgerId), accounts), {db.path()});
  return static_cast<int64_t>(rows.size());
}

}  // namespace vellumar
