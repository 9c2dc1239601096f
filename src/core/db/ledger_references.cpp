/*
 * Confirms that an account, ledger or category id named by a write exists and belongs to the given
 * ledger, throwing ArgumentError texts that end in "：id=" and the id. The account checks tell a
 * missing row apart from another ledger's, while the category check filters by ledger in its query
 * and so gives one text for both.
 */
#include "core/db/ledger_references.h"

#include <string>

#include "core/errors.h"

namespace vellumar {

// The whole row is read because it is returned; absence is tested before ownership, so a missing
// id is never reported as another ledger's.
Account requireLedgerAccount(db::Database& db, int64_t accountId, int64_t ledgerId, std::string_view prefix) {
  const auto account = db::selectOne<Account>(db, "WHERE \"id\" = ?", accountId);
  const std::string id = std::to_string(accountId);
  if (!account) throw ArgumentError(std::string(prefix) + "账户不存在：id=" + id);
  if (account->ledgerId != ledgerId) throw ArgumentError(std::string(prefix) + "账户不属于该账本：id=" + id);
  return *account;
}

void checkLedgerAccount(db::Database& db, int64_t accountId, int64_t ledgerId, std::string_view prefix) {
  // Only the owning ledger's id is read; an empty result is taken to mean there is no such
  // account.
  const auto owner = db.queryInt("SELECT \"ledger_id\" FROM \"accounts\" WHERE \"id\" = ?", accountId);
  const std::string id = std::to_string(accountId);
  if (!owner) throw ArgumentError(std::string(prefix) + "账户不存在：id=" + id);
  if (*owner != ledgerId) throw ArgumentError(std::string(prefix) + "账户不属于该账本：id=" + id);
}

void checkLedger(db::Database& db, int64_t ledgerId) {
  if (!db.queryInt("SELECT 1 FROM \"ledgers\" WHERE \"id\" = ?", ledgerId))
    throw ArgumentError("账本不存在：id=" + std::to_string(ledgerId));
}

CategoryType requireLedgerCategory(db::Database& db, int64_t categoryId, int64_t ledgerId) {
  const auto type = db.queryText("SELECT \"type\" FROM \"categories\" WHERE \"id\" = ? AND \"ledger_id\" = ?",
                                 categoryId, ledgerId);
  // A stored type that matches no CategoryType name is refused with the same text as a missing
  // row.
  const auto known = type ? enums::tryFromName<CategoryType>(*type) : std::nullopt;
  if (!known) throw ArgumentError("分类不存在或不属于该账本：id=" + std::to_string(categoryId));
  return *known;
}

}  // namespace vellumar
