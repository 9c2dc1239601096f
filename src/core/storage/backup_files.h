#pragma once
// Backup files and the pending-restore protocol: a restore is staged as "ledger.sqlite.restore"
// beside the database and put in place at the next windowed start, before any connection exists.
#include <optional>
#include <string>

#include "core/utils/date_time.h"

namespace vellumar {

// "YYYYMMDD-HHMMSS" of a date-time, in its own zone.
std::string fileStamp(const DateTime& time);

std::string pendingRestorePath(const std::string& dbPath);

// Nothing when the file is an acceptable backup, else the message to show.
std::optional<std::string> validateBackupFile(const std::string& path);

// Validates the backup and copies it to the pending-restore path of dbPath (of ledgerDbPath() in the
// one-argument form). The copy is written under a temporary name in the same folder and renamed when
// complete, so a half-copied file never becomes the ledger. Throws StateError with the validation
// message, or StateError "暂存备份失败：…" when the copy fails (no pending file is left then).
void stageRestore(const std::string& backupPath);
void stageRestore(const std::string& backupPath, const std::string& dbPath);

// Puts a pending restore in place: the database and its -wal, -shm and -journal files are moved aside
// as "ledger.before-restore-<stamp>.sqlite" + suffix, then the pending file takes the database's
// name. Returns false when nothing was pending. Throws StateError "恢复备份失败：…" when a rename
// fails, so the caller stops instead of opening an empty new ledger; the pending file then stays and
// the next start tries again.
bool applyPendingRestore();
bool applyPendingRestore(const std::string& dbPath);

}  // namespace vellumar
