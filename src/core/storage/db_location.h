#pragma once
// Where ledger.sqlite lives: $VELLUMAR_DATA_DIR when set and not empty, else the per-user
// application-support folder, after a one-time copy of the earlier edition's folder.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vellumar {

inline constexpr const char* kDbFileName = "ledger.sqlite";

// The database file's path, resolved once per process (thread-safe: concurrent first callers share
// one resolution). Throws StateError with a message for the user when $VELLUMAR_DATA_DIR names a
// folder that does not exist, or std::runtime_error when the per-user folder cannot be had; the
// failure is remembered like a success.
std::string ledgerDbPath();

// Forgets the resolved path and the notice, so a test can resolve again under other variables.
void resetLedgerDbPathForTesting();

// The notice of the earlier edition's copy (made or failed); empty when none was attempted or there
// was nothing to copy.
std::string legacyMigrationNotice();

// Candidate folders of the earlier edition, in order, from a map of environment variables.
std::vector<std::string> legacyDataDirs(const std::map<std::string, std::string>& environment);

// Copies the first candidate that holds a ledger into newFolder, never overwriting a file, moving
// the database in last (through "ledger.sqlite.migrating"). Returns the candidate copied, or nothing
// when newFolder already has a ledger or no candidate has one. Throws on a copy error.
std::optional<std::string> migrateLegacyDataDir(const std::vector<std::string>& candidates,
                                                const std::string& newFolder);

}  // namespace vellumar
