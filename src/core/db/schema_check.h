#pragma once
// Whether a ledger file holds the program's own schema. Every door a file comes in by asks: the
// opening of the ledger (a file that differs is opened for reading only, with differentSchemaText
// as the reason) and the check of a backup to restore (one that differs is no backup of ours).
//
//   if (auto d = schemaDifference(handle)) refuse(differentSchemaText(*d));
//
// Defined with AppDatabase (app_database.cpp), whose create and upgrade steps it rehearses.
#include <sqlite3.h>

#include <optional>
#include <string>

namespace vellumar {

// How the schema of the file open on `db` differs from ours in what a write would do, in words
// ("表 transactions 的列 memo_id 定义不同"); nothing when it is ours, or a file of an earlier version
// that our upgrade steps bring to ours (they are rehearsed on a copy of its tables in memory).
// Every object counts: tables, columns with their types, defaults and constraints, foreign keys
// with their actions, and any index, trigger or view, whatever case its type is stored in. A file
// of a newer version is not compared (nothing). Throws db::SqliteError when the schema cannot be
// read, or when our upgrade steps fail on it (as they would on the file).
std::optional<std::string> schemaDifference(sqlite3* db);

// The words for a ledger whose schema differs from ours: such a file is opened for reading only.
std::string differentSchemaText(const std::string& difference);

}  // namespace vellumar
