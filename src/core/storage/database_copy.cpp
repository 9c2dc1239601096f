#include "core/storage/database_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/db/sqlite.h"

namespace fs = std::filesystem;

namespace vellumar {

namespace {

// The type column is matched in any case: SQLite builds an object from its statement whatever
// case its type is stored in.
constexpr const char* kForeignObjectsSql =
    "SELECT lower(type), name FROM sqlite_master WHERE lower(type) IN ('trigger', 'view') "
    "ORDER BY lower(type) = 'view', name";

// Runs one statement to its end; an SQLite failure throws, naming `file`.
void runOn(sqlite3* db, const std::string& sql, const fs::path& file) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  sqlite3_free(message);
  if (rc != SQLITE_OK) {
    db::SqliteError error = db::errorOf(db, rc);
    error.setFile(file.string());
    throw error;
  }
}

std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Drops the triggers (first) and views of the copy.
void dropTriggersAndViews(const fs::path& copy) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  struct Close {
    sqlite3* db;
    ~Close() { sqlite3_close_v2(db); }
  } close{db};
  if (rc != SQLITE_OK) {
    db::SqliteError error = db::errorOf(db, rc);
    error.setFile(copy.string());
    throw error;
  }
  db::turnOffTriggersAndViews(db);
  std::vector<std::pair<std::string, std::string>> objects;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, kForeignObjectsSql, -1, &stmt, nullptr) != SQLITE_OK) runOn(db, kForeignObjectsSql, copy);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    objects.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                         reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
  }
  sqlite3_finalize(stmt);
  std::string sql = "BEGIN;";
  for (const auto& [type, name] : objects) sql += (type == "trigger" ? "DROP TRIGGER " : "DROP VIEW ") + quoted(name) + ";";
  runOn(db, sql + "COMMIT;", copy);
}

// The sync level of the connection's main database ("PRAGMA synchronous": 0 is off); nothing when
// it cannot be read.
std::optional<int> syncLevel(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  std::optional<int> level;
  if (sqlite3_prepare_v2(db, "PRAGMA main.synchronous", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
    level = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  return level;
}

void setSyncLevel(sqlite3* db, int level) {
  sqlite3_exec(db, ("PRAGMA main.synchronous = " + std::to_string(level)).c_str(), nullptr, nullptr, nullptr);
}

// While it lives, VACUUM INTO writes its copy without syncing anything. SQLite gives the copy the
// sync level of the source, and at the usual level syncs the copy's journal twice, the folder once
// and the copy once: four waits for the disk over a file that means nothing until the caller names
// it. The caller syncs the finished copy once before the rename instead. The source is only read,
// so its own level matters for no write meanwhile; it is set back at once.
class CopyWithoutSyncs {
 public:
  explicit CopyWithoutSyncs(sqlite3* db) : db_(db), level_(syncLevel(db)) {
    if (level_.value_or(0) != 0) setSyncLevel(db_, 0);
  }
  ~CopyWithoutSyncs() {
    if (level_.value_or(0) != 0) setSyncLevel(db_, *level_);
  }
  CopyWithoutSyncs(const CopyWithoutSyncs&) = delete;
  CopyWithoutSyncs& operator=(const CopyWithoutSyncs&) = delete;

 private:
  sqlite3* db_;
  std::optional<int> level_;
};

// While it lives, a connection that refuses writes (PRAGMA query_only: a ledger only read, of a
// newer version or a schema not ours) may still copy what it reads: SQLite counts the writes into
// the new file as writes of the connection, while the source is only read.
class CopyOnReadOnlyConnection {
 public:
  explicit CopyOnReadOnlyConnection(sqlite3* db) : db_(db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA query_only", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      queryOnly_ = sqlite3_column_int(stmt, 0) != 0;
    sqlite3_finalize(stmt);
    if (queryOnly_) sqlite3_exec(db_, "PRAGMA query_only = OFF", nullptr, nullptr, nullptr);
  }
  ~CopyOnReadOnlyConnection() {
    if (queryOnly_) sqlite3_exec(db_, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
  }
  CopyOnReadOnlyConnection(const CopyOnReadOnlyConnection&) = delete;
  CopyOnReadOnlyConnection& operator=(const CopyOnReadOnlyConnection&) = delete;

 private:
  sqlite3* db_;
  bool queryOnly_ = false;
};

}  // namespace

bool hasTriggersOrViews(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE lower(type) IN ('trigger', 'view') LIMIT 1", -1, &stmt,
                         nullptr) != SQLITE_OK)
    throw db::errorOf(db, SQLITE_ERROR);
  const int rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw db::errorOf(db, rc);
  return rc == SQLITE_ROW;
}

void copyDatabaseInto(sqlite3* db, const fs::path& temp, mode_t mode) {
  // VACUUM INTO fills an empty file it finds and keeps its permission bits.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw fs::filesystem_error("cannot create", temp, std::error_code(errno, std::generic_category()));
  ::close(fd);
  try {
    const CopyOnReadOnlyConnection copying(db);
    const CopyWithoutSyncs unsynced(db);
    sqlite3_stmt* stmt = nullptr;
    // Bound, not spliced into the SQL: an apostrophe in a folder name is just a letter.
    int rc = sqlite3_prepare_v2(db, "VACUUM INTO ?", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(stmt, 1, temp.c_str(), -1, SQLITE_TRANSIENT);
      rc = sqlite3_step(stmt);
    }
    db::SqliteError error = db::errorOf(db, rc);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_OK) {
      error.setFile(temp.string());
      throw error;
    }
    if (hasTriggersOrViews(db)) dropTriggersAndViews(temp);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    for (const char* suffix : {"-journal", "-wal", "-shm"}) fs::remove(temp.string() + suffix, ignored);
    throw;
  }
}

}  // namespace vellumar
