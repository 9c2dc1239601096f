#pragma once
// The rows a write names must belong to the ledger it writes into: a transaction must not move
// another ledger's account or file under another ledger's category, a trade must not book to
// another ledger's cash, an account must not sit in another ledger's group. The repositories that
// every writer passes through (window, import, recurring booking, agent tools) call these; the
// refusals are ArgumentErrors whose texts end with "：id=" and the id.
//
//   checkLedgerAccount(db, *draft.accountId, ledgerId);                      // "账户不属于该账本：id=7"
//   const Account cash = requireLedgerAccount(db, cashId, ledgerId, "现金");  // "现金账户不存在：id=9"
//   CategoryType t = requireLedgerCategory(db, *draft.categoryId, ledgerId);  // "分类不存在或不属于该账本：id=3"
#include <cstdint>
#include <string_view>

#include "core/db/table.h"
#include "core/db/tables/accounts.h"
#include "core/db/tables/ledgers.h"

namespace vellumar {

// The account row; refused with prefix + "账户不存在：id=" when there is none, and with prefix +
// "账户不属于该账本：id=" when it belongs to another ledger.
Account requireLedgerAccount(db::Database& db, int64_t accountId, int64_t ledgerId, std::string_view prefix = {});
// The same refusals, reading only the account's ledger (a transaction's write checks each time).
void checkLedgerAccount(db::Database& db, int64_t accountId, int64_t ledgerId, std::string_view prefix = {});

// Refused with "账本不存在：id=" and the id when no ledger has that id (instead of the foreign
// key's English when the row is written).
void checkLedger(db::Database& db, int64_t ledgerId);

// The category's type; refused with "分类不存在或不属于该账本：id=" when it is missing or another
// ledger's.
CategoryType requireLedgerCategory(db::Database& db, int64_t categoryId, int64_t ledgerId);

}  // namespace vellumar
