#include "core/storage/backup_files.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "core/db/app_database.h"
#include "core/errors.h"
#include "core/storage/db_location.h"
#include "core/utils/clock.h"

namespace fs = std::filesystem;

namespace vellumar {

namespace {

struct SqliteFailure {
  std::string message;
};

// Runs the checks on a read-only connection; SQLite failures surface as SqliteFailure.
std::optional<std::string> checkBackup(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  auto fail = [&]() -> SqliteFailure { return SqliteFailure{sqlite3_errmsg(db)}; };
  if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &stmt, nullptr) !=
      SQLITE_OK)
    throw fail();
  std::set<std::string> names;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (const auto* t = sqlite3_column_text(stmt, 0)) names.insert(reinterpret_cast<const char*>(t));
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) throw fail();
  if (!names.count("ledgers") || !names.count("transactions") || !names.count("accounts"))
    return "不是本软件的备份文件";
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) != SQLITE_OK) throw fail();
  rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW) {
    sqlite3_finalize(stmt);
    throw fail();
  }
  const int64_t version = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  if (version > AppDatabase::kSchemaVersion)
    return "备份来自更新版本的软件（数据版本 " + std::to_string(version) + "），请先升级软件";
  return std::nullopt;
}

std::string twoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

std::string fileStamp(const DateTime& t) {
  return std::to_string(t.year()) + twoDigits(t.month()) + twoDigits(t.day()) + "-" + twoDigits(t.hour()) +
         twoDigits(t.minute()) + twoDigits(t.second());
}

std::string pendingRestorePath(const std::string& dbPath) { return dbPath + ".restore"; }

std::optional<std::string> validateBackupFile(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return "文件不存在";
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::optional<std::string> result;
  if (rc != SQLITE_OK) {
    result = std::string("无法读取：") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  } else {
    try {
      result = checkBackup(db);
    } catch (const SqliteFailure& f) {
      result = "无法读取：" + f.message;
    }
  }
  sqlite3_close_v2(db);
  return result;
}

void stageRestore(const std::string& backupPath) { stageRestore(backupPath, ledgerDbPath()); }

void stageRestore(const std::string& backupPath, const std::string& dbPath) {
  if (const auto message = validateBackupFile(backupPath)) throw StateError(*message);
  const fs::path pending = pendingRestorePath(dbPath);
  const fs::path temp = pending.string() + ".partial-" + std::to_string(::getpid());
  std::error_code ec;
  fs::copy_file(backupPath, temp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(temp, pending, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw StateError("暂存备份失败：" + ec.message());
  }
}

bool applyPendingRestore() { return applyPendingRestore(ledgerDbPath()); }

bool applyPendingRestore(const std::string& dbPath) {
  const fs::path pending = pendingRestorePath(dbPath);
  std::error_code ec;
  if (!fs::exists(pending, ec)) return false;
  const fs::path folder = fs::path(dbPath).parent_path();
  const std::string stamp = fileStamp(clock::now());
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const fs::path current = dbPath + suffix;
    if (!fs::exists(fs::symlink_status(current))) continue;
    const fs::path aside = folder / ("ledger.before-restore-" + stamp + ".sqlite" + suffix);
    fs::rename(current, aside, ec);
    if (ec) throw StateError("恢复备份失败：无法移开 " + current.string() + "（" + ec.message() + "）");
  }
  fs::rename(pending, dbPath, ec);
  if (ec) throw StateError("恢复备份失败：无法把 " + pending.string() + " 放到原位（" + ec.message() + "）");
  return true;
}

}  // namespace vellumar
