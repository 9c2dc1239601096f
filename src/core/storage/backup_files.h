#pragma once
// Backup files and the pending-restore protocol: a restore is staged as "ledger.sqlite.restore"
// beside the database and put in place at the next windowed start, before any connection exists.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/utils/date_time.h"

namespace vellumar {

// "YYYYMMDD-HHMMSS" of a date-time, in its own zone.
std::string fileStamp(const DateTime& time);

// A stamped file name's place among those of its kind: its stamp, then its number (1 for the plain
// name, n for the "-n" a second file of the same second gets; takeFreeName). `middle` is the name
// without its prefix and suffix: "20260301-093005-2" gives {"20260301-093005", 2}.
std::pair<std::string, int64_t> stampAndNumber(std::string_view middle);

std::string pendingRestorePath(const std::string& dbPath);

// Whether a restore is staged beside the ledger at dbPath: something has its pending name.
bool restorePending(const std::string& dbPath);

// Nothing when the file is an acceptable backup, else the message to show: "不是本软件的备份文件"
// also for a file whose schema is not ours, nor an earlier version of ours (a cascade, trigger,
// index, view or CHECK of its own; schemaDifference); words for a file with a damaged page (it
// fails PRAGMA quick_check) and for one holding rows no writer of ours stores, naming the first
// (storedRowFault). Reads every page: seconds on a large ledger, so never on the window's thread.
// Nothing is written beside the file (no -wal or -shm appears; a read-only folder is no bar): one
// without a log is read as immutable, one with a log but no -shm from a private copy.
std::optional<std::string> validateBackupFile(const std::string& path);

// Validates the backup and stages it as the pending restore of dbPath (of ledgerDbPath() in the
// one-argument form). What is staged is what SQLite reads from the validated file, -wal included:
// SQLite writes it (VACUUM INTO) under a temporary name in the same folder, which is synced and
// renamed into place, so a half-written file never becomes the ledger. Throws StateError with the
// validation message, with AppDatabase::newerVersionText when the ledger at dbPath is of a newer
// version (nothing of ours replaces it), or StateError "暂存备份失败：…" when writing fails (no
// pending file is left then).
//
// The staged file takes its name while the ledger's write lock is held (an agent's write looks for
// a waiting restore under the same lock), so every write either commits before the staging or is
// refused. Where a restore waits already, `waiting` says what happens: the person choosing again
// in the window replaces it; an agent's rollback is refused with waitingRestoreText (looked for
// under the lock, so of two at once the second is refused). A lock held by another program past
// the busy time-out refuses the staging: "暂存备份失败：账本正被其他程序写入，请稍后再试".
enum class WaitingRestore { Replace, Refuse };
void stageRestore(const std::string& backupPath);
void stageRestore(const std::string& backupPath, const std::string& dbPath,
                  WaitingRestore waiting = WaitingRestore::Replace);

// The words refusing a second restore while one waits, naming it and when it was staged.
std::string waitingRestoreText(const std::string& dbPath);

// Puts a pending restore in place, before any connection to the database exists:
// 1. the pending file is validated; an invalid one, or any over a ledger of a newer version, is
//    renamed "ledger.restore-invalid-<stamp>.sqlite", the current ledger stays as it is,
//    pendingRestoreNotice() says so, and the result is false;
// 2. the current database's write-ahead log is folded into it (so the kept copy is one whole file);
//    when another program keeps that from happening (it reads or writes the ledger right then),
//    nothing moves and the start stops with words;
// 3. the database gets the second name "ledger.before-restore-<stamp>.sqlite" (a hard link, or a
//    copy where the file system has none), and whatever -wal, -shm or -journal remain move beside
//    it under that name + suffix (nothing is ever replaced);
// 4. the pending file is renamed over the database: one rename, so at every point the folder
//    holds the old ledger or the restored one under the ledger's name, never none.
// Every rename and link is preceded by a sync of the file and followed by one of the folder. The
// stamp is kept in "ledger.sqlite.restoring" until the apply ends, so a start killed at any step
// finishes at the next start with every set-aside file under the one stamp. Returns false when
// nothing was pending. Throws StateError "恢复备份失败：…" when a step fails; the pending file then
// stays and the next start goes on from where this one stopped.
bool applyPendingRestore();
bool applyPendingRestore(const std::string& dbPath);

// The message for the user after a pending restore was refused at start (empty when none was).
std::string pendingRestoreNotice();
void resetPendingRestoreNoticeForTesting();

}  // namespace vellumar
