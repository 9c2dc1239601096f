#pragma once
// Whether the rows of a ledger file are rows this program's writers could have stored, read back
// over a file that comes from elsewhere (a backup about to be restored). The rules are the tables'
// own declarations (core/db/tables/tables.cpp, column_rules.h), the ones the write validation of
// every insert and update reads: each enumerated column one of its enumeration's names, each
// date-time whole seconds within the clock's range, amounts within the writers' bound and with
// their sign, currency codes, texts of their shape, the rules over several columns of a row, and
// every reference (with a foreign key or without) to a row that exists in the same ledger, a
// category of the row's type. A rule applies to the columns the file's version has: a table of an
// earlier version is checked on the columns it holds, never skipped. What earlier versions stored
// (a transfer's own arriving amount, a rule on day 31, a budget on a sub-category, an account's
// lower-case currency) passes.
//
//   if (auto fault = storedRowFault(handle)) refuse(*fault);
//   // "流水 id=12（分类属于另一个账本）、预算 id=3（设在收入分类上）"
//
// One pass over each table: the rows other rows name (accounts, categories, ...) are read first
// into maps, then every table once, each reference looked up in its map, so a million
// transactions cost one read of them rather than a lookup in the file per row and reference.
#include <sqlite3.h>

#include <optional>
#include <string>

namespace vellumar {

// The first rows at fault (up to three), each named by its table in words, its id (or key) and
// the rule it breaks; nothing when every row passes. Throws db::SqliteError when a read fails.
std::optional<std::string> storedRowFault(sqlite3* db);

}  // namespace vellumar
