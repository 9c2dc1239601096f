#pragma once
// Whether the rows of a ledger file are rows this program's writers could have stored: the rules
// every writer passes (a row's account, category and group belong to its ledger, a category's
// type matches, amounts within the bound, positive quantities, currency codes), read back over a
// file that comes from elsewhere, a backup about to be restored. What earlier versions stored
// (a transfer's own arriving amount, a rule on day 31, a budget on a sub-category, an account's
// lower-case currency) passes.
//
//   if (auto fault = storedRowFault(handle)) refuse(*fault);
//   // "流水 id=12（分类属于另一个账本）、预算 id=3（设在收入分类上）"
//
// Set-based: each table is read once, references looked up by key, so a million transactions
// take a second or so. A table or column the file's version does not have yet is skipped.
#include <sqlite3.h>

#include <optional>
#include <string>

namespace vellumar {

// The first rows at fault (up to three), each named by its table in words, its id and the rule it
// breaks; nothing when every row passes. Throws db::SqliteError when a read fails.
std::optional<std::string> storedRowFault(sqlite3* db);

}  // namespace vellumar
