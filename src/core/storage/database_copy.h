#pragma once
// A complete copy of an open database in a new file beside its final name, as every backup, agent
// backup and staged restore is made: the caller renames it into place once this returns.
//
//   const fs::path temp = temporarySibling(folder, "ledger-auto-20240501-093000.sqlite");
//   copyDatabaseInto(db.handle(), temp, derivedFileMode({db.path()}));
//   syncPath(temp);
//   renameNoReplace(temp, folder / "ledger-auto-20240501-093000.sqlite");
#include <sqlite3.h>
#include <sys/types.h>

#include <filesystem>

namespace vellumar {

// Writes what `db` reads (one consistent state, a write-ahead log's rows included) into the new
// file temp, which is created empty with `mode` (less the umask) first so that it is never more open
// than that, filled by SQLite's VACUUM INTO and cleared of any trigger or view the source carries
// (our schema has none; a copy of ours never brings one along). Nothing is synced meanwhile (not
// the copy, nor the journal SQLite keeps beside it while it writes): the caller syncs the finished
// copy once and renames it.
// On failure temp is removed and the error passes on: an SQLite failure as db::SqliteError naming
// temp (a full disk reads as such), a file failure as std::filesystem::filesystem_error (EEXIST
// when temp exists).
void copyDatabaseInto(sqlite3* db, const std::filesystem::path& temp, mode_t mode);

// Whether the database open on `db` has a trigger or a view in its schema (its type stored in any case).
bool hasTriggersOrViews(sqlite3* db);

}  // namespace vellumar
