#pragma once
// Whether the rows of a ledger file are rows this program's writers could have stored, read back
// over a file that comes from elsewhere (a backup about to be restored). The rules are the tables'
// own declarations (core/db/tables/tables.cpp, column_rules.h), run by the same RowPlan as the
// door of every insert and update (row_rules.h), in the scope of stored rows: each enumerated
// column one of its enumeration's names, each date-time whole seconds within the clock's range,
// amounts within the writers' bound and with their sign, currency codes, texts of their shape,
// settings of their keys' rules, the rules over several columns of a row, and every reference
// (with a foreign key or without) to a row that exists in the same ledger, as the declaration asks
// (a category of the row's type, a group of the account's kind, a parent of two levels). A rule
// applies to the columns the file's version has: a table of an earlier version is checked on the
// columns it holds, never skipped. What the declaration keeps but never makes (what earlier
// builds stored and the program reads correctly: a quantity below 0, a rule on day 31, a rate
// outside the bounds, a transaction in another currency than its account's, a setting no writer
// stores) passes.
//
//   if (auto fault = storedRowFault(handle)) refuse(*fault);
//   // "流水 id=12（分类不存在或不属于该账本）、预算 id=3（预算只能设在支出分类上）"
//
// One pass over each table: the rows other rows name (accounts, categories, ...) are read first
// into maps, then every table once, each reference looked up in its map, so a million
// transactions cost one read of them rather than a lookup in the file per row and reference. A
// large table (a million transactions) is read in rowid ranges on read-only connections of their
// own, one thread each (as many as the CPUs the process may run on), when the connection has no
// transaction open; its faults are named in the order one reading would name them.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vellumar {

// The first rows at fault (up to three), each named by its table in words, its id (or key) and
// the rule it breaks; nothing when every row passes. Throws db::SqliteError when a read fails.
std::optional<std::string> storedRowFault(sqlite3* db);

// How many ranges a table may be read in at once, each of at least so many rowids.
struct StoredRowParts {
  unsigned parts = 1;
  int64_t leastRowsEach = 0;
  // As many as the CPUs the process may run on (usableCpus, up to 8), of 50,000 rows at least.
  static StoredRowParts ofMachine();
};

// The CPUs the calling process may run on (its affinity), at least 1.
unsigned usableCpus();
std::optional<std::string> storedRowFault(sqlite3* db, const StoredRowParts& parts);

// A read-only connection of its own to the file db reads (opened as immutable where db's is),
// for one thread: what db sees, when db is a connection to a file on disk without a transaction
// of its own; else null. Throws db::SqliteError when the open fails.
using OwnReader = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;
OwnReader readerBeside(sqlite3* db);

}  // namespace vellumar
