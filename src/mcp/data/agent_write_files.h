#pragma once
// The files a server process keeps beside the ledger file (its dataDir) about agent writes:
//   mcp_audit.log          one line per real write, appended, never rewritten;
//   mcp_last_write.json    the latest real write ({"time","op","id"}), polled by the open window;
//   mcp_backups/           a complete copy of the database taken before every real write, newest 20 kept.
// No amount or note ever goes into the log or the marker. Several server processes may share one
// dataDir: log lines are appended whole, the marker is replaced by rename from a temporary file of
// this process, and a backup takes its name by a rename that never replaces, once it is whole.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/sqlite.h"
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

inline constexpr const char* kAuditLogName = "mcp_audit.log";
inline constexpr const char* kMarkerName = "mcp_last_write.json";
inline constexpr const char* kBackupDirName = "mcp_backups";
inline constexpr int kKeptBackups = 20;

// The audit id as it is written: a number as its digits, a text as it is.
std::string auditIdText(const Json& id);

// Appends "YYYY-MM-DD HH:MM:SS op id\n" (local time now) and flushes it to disk; creates the file.
// Throws std::system_error on any file error, NotRegularFileError when the log is no regular file.
void appendAudit(const std::string& dataDir, const std::string& op, const Json& id);

// One parsed log line: {"time", "op", "id"}, the id an integer when it reads as one.
Json parseAuditLine(const std::string& line);
// Up to `limit` (clamped to 1..500) entries, newest first; blank lines are skipped; a missing log
// gives an empty array. Only the log's last 4 MiB are read; a log that is no regular file throws
// NotRegularFileError.
Json readAudit(const std::string& dataDir, int64_t limit);

// Replaces the marker with {"time": now in Unix seconds, "op", "id"} through a temporary file of
// this process and a rename, so a reader sees the old or the new marker whole. Throws on file errors.
void writeMarker(const std::string& dataDir, const std::string& op, const Json& id);
// The marker object, or nothing when the file is missing, not UTF-8, not JSON or not an object.
// Other read errors throw, and so does a marker that is no regular file or holds more than 64 KiB
// (core/storage/regular_file.h): it is never opened or read past that.
std::optional<Json> readMarker(const std::string& dataDir);
// The marker object of the marker's bytes, or nothing when they are not UTF-8, not JSON or not an object.
std::optional<Json> parseMarker(const std::string& bytes);

// Which file a path named when it was read. Every marker write renames a new file into place, so a
// new write shows as another identity even when its bytes are those of the last one.
struct MarkerIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const MarkerIdentity&) const = default;
};

// The marker's bytes as read, with the identity of the file they came from.
struct MarkerFile {
  std::string bytes;
  MarkerIdentity identity;
  bool operator==(const MarkerFile&) const = default;
};
// Nothing when the marker does not exist; other read errors throw.
std::optional<MarkerFile> readMarkerFile(const std::string& dataDir);

std::string mcpBackupDir(const std::string& dataDir);

// Whether a file name counts as a backup ("ledger-mcp-" … ".sqlite").
bool isBackupName(const std::string& fileName);
// The backups' order: by stamp text (code units), then by the number after it (a plain stamp is 1).
bool backupBefore(const std::string& a, const std::string& b);

// Copies the whole database into a new "ledger-mcp-<stamp>[-n].sqlite" of the backup folder by
// VACUUM INTO, then prunes the folder to the newest 20 backups; gives the new file's path. Must run
// with no transaction open on `db`. Throws on any failure (no half-written backup is left under a
// backup name).
std::string backupBeforeWrite(db::Database& db, const std::string& dataDir);

// {"file", "bytes", "time"} of every backup directly in the folder, newest first; a missing folder
// gives an empty array.
Json listBackups(const std::string& dataDir);

// The newest `limit` backups as listBackups gives them, and how many older ones were left out:
// a folder can hold far more backup names than are ever kept (pruning that failed, files put
// there by hand), and the agent's answer stays small.
struct BackupListing {
  Json newest = Json::array();
  size_t leftOut = 0;
};
BackupListing listNewestBackups(const std::string& dataDir, size_t limit);

}  // namespace vellumar::mcp
