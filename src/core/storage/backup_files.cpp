#include "core/storage/backup_files.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/schema_check.h"
#include "core/db/stored_rows.h"
#include "core/error_text.h"
#include "core/errors.h"
#include "core/storage/atomic_file.h"
#include "core/storage/database_copy.h"
#include "core/storage/db_location.h"
#include "core/storage/durable_file.h"
#include "core/storage/file_identity.h"
#include "core/storage/file_mode.h"
#include "core/storage/regular_file.h"
#include "core/utils/clock.h"

namespace fs = std::filesystem;

namespace vellumar {

namespace {

constexpr const char* kDamagedBackupText = "备份文件已损坏（完整性检查未通过），不能用来恢复";

struct SqliteFailure {
  std::string message;
};

// Runs the checks on a read-only connection; SQLite failures surface as SqliteFailure.
std::optional<std::string> checkBackup(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  auto fail = [&]() -> SqliteFailure { return SqliteFailure{errorText(db::errorOf(db, SQLITE_ERROR))}; };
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
  // A file made or changed elsewhere (a cascade, trigger, index or view of its own, a changed
  // CHECK) would become a ledger whose writes do what none of ours means; nor is one that our
  // upgrade steps fail on (its schema was read above) a backup of ours.
  try {
    if (schemaDifference(db)) return "不是本软件的备份文件";
  } catch (const db::SqliteError&) {
    return "不是本软件的备份文件";
  }
  // Every page is read: a damaged one would otherwise become the ledger and fail at some later
  // read (or write), long after the good ledger was moved aside.
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr) != SQLITE_OK) throw fail();
  rc = sqlite3_step(stmt);
  const unsigned char* verdict = rc == SQLITE_ROW ? sqlite3_column_text(stmt, 0) : nullptr;
  const bool whole = verdict && std::string(reinterpret_cast<const char*>(verdict)) == "ok";
  sqlite3_finalize(stmt);
  if (rc != SQLITE_ROW) {
    if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB) return kDamagedBackupText;
    throw fail();
  }
  if (!whole) return kDamagedBackupText;
  // Rows no writer of ours stores (another ledger's category on a transaction, an amount past the
  // bound, a budget on an income category) would show as nonsense and break later writes.
  try {
    if (const auto fault = storedRowFault(db)) return "备份中有本软件不会保存的数据，不能用来恢复：" + *fault;
  } catch (const db::SqliteError& e) {
    throw SqliteFailure{e.what()};
  }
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

std::pair<std::string, int64_t> stampAndNumber(std::string_view middle) {
  // The stamp holds one hyphen ("YYYYMMDD-HHMMSS"); a number follows a second one.
  const auto first = middle.find('-');
  const auto second = first == std::string_view::npos ? first : middle.find('-', first + 1);
  if (second == std::string_view::npos) return {std::string(middle), 1};
  const std::string_view digits = middle.substr(second + 1);
  int64_t number = 0;
  const bool whole = !digits.empty() && digits.size() <= 18 &&
                     digits.find_first_not_of("0123456789") == std::string_view::npos;
  for (char c : whole ? digits : std::string_view()) number = number * 10 + (c - '0');
  return {std::string(middle.substr(0, second)), whole ? number : 1};
}

std::string pendingRestorePath(const std::string& dbPath) { return dbPath + ".restore"; }

bool restorePending(const std::string& dbPath) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(pendingRestorePath(dbPath), ec));
}

namespace {

// A read-only connection to a backup (or pending) file; closed on every path out. Its reads see
// the file's committed rows wherever SQLite keeps them, its -wal included. Used on one thread
// only, so without SQLite's lock around each call: the check reads every value of every row.
struct ReadOnlyFile {
  sqlite3* db = nullptr;
  int rc = SQLITE_OK;
  explicit ReadOnlyFile(const std::string& path, Links links = Links::Follow) {
    rc = sqlite3_open_v2(path.c_str(), &db,
                         SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | (links == Links::Refuse ? SQLITE_OPEN_NOFOLLOW : 0),
                         nullptr);
    db::turnOffTriggersAndViews(db);
    if (rc == SQLITE_OK) sqlite3_busy_timeout(db, 5000);
  }
  ~ReadOnlyFile() { sqlite3_close_v2(db); }
  // In words: a damaged file says so, not "database disk image is malformed".
  std::string error() const { return errorText(db::errorOf(db, rc)); }
};

// Nothing when SQLite may open the file: it and each companion SQLite would open beside it are
// regular files (a FIFO would hold the open for ever, a device would be read without end). Else the
// message, in the words of a file that cannot be read.
std::optional<std::string> refuseIrregular(const std::string& path, Links links) {
  try {
    requireDatabaseFiles(path, links);
  } catch (const NotRegularFileError& e) {
    return std::string("无法读取：") + e.what();
  } catch (const fs::filesystem_error& e) {
    return "无法读取：" + errorText(e);
  }
  return std::nullopt;
}

std::optional<std::string> validateOpen(ReadOnlyFile& file) {
  if (file.rc != SQLITE_OK) return "无法读取：" + file.error();
  try {
    return checkBackup(file.db);
  } catch (const SqliteFailure& f) {
    return "无法读取：" + f.message;
  }
}

std::optional<std::string> validateFile(const std::string& path, Links links) {
  std::error_code ec;
  if (!fs::exists(links == Links::Follow ? fs::status(path, ec) : fs::symlink_status(path, ec))) return "文件不存在";
  if (auto refused = refuseIrregular(path, links)) return refused;
  ReadOnlyFile file(path, links);
  return validateOpen(file);
}

// The schema version of the ledger at dbPath when it is there and readable; a ledger that cannot
// be read is no reason to keep a restore from replacing it.
// Only a file that starts as an SQLite database is opened: SQLite would take anything else for an
// empty database and touch the files beside it.
std::optional<int64_t> ledgerVersion(const std::string& dbPath) {
  try {
    if (!requireDatabaseFiles(dbPath)) return std::nullopt;
    const auto file = RegularFile::open(dbPath);
    if (!file || file->readAt(0, 16) != std::string("SQLite format 3\0", 16)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  ReadOnlyFile file(dbPath);
  if (file.rc != SQLITE_OK) return std::nullopt;
  sqlite3_stmt* stmt = nullptr;
  std::optional<int64_t> version;
  if (sqlite3_prepare_v2(file.db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    version = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return version;
}

// The words when the ledger at dbPath is of a newer version than ours: a backup of ours must not
// replace what the newer program wrote.
std::optional<std::string> newerLedger(const std::string& dbPath) {
  const auto version = ledgerVersion(dbPath);
  if (version && *version > AppDatabase::kSchemaVersion) return AppDatabase::newerVersionText(*version);
  return std::nullopt;
}

std::mutex& noticeMutex() {
  static std::mutex m;
  return m;
}

std::string& noticeText() {
  static std::string text;
  return text;
}

void setNotice(const std::string& text) {
  std::lock_guard<std::mutex> lock(noticeMutex());
  noticeText() = text;
}

// The stamp an interrupted apply kept, or empty. The file is the program's own: anything else
// under its name (a FIFO would hold the start for ever) is removed, with a line on standard error.
std::string keptStamp(const fs::path& stampFile) {
  try {
    return readRegularFile(stampFile, 256, Links::Refuse).value_or(std::string());
  } catch (const NotRegularFileError& e) {
    std::error_code ec;
    fs::remove(stampFile, ec);
    std::fprintf(stderr, "vellumar: 已删除 %s\n", e.what());
    std::fflush(stderr);
  } catch (const FileTooLargeError&) {
    // No stamp of ours: a fresh one replaces it.
  }
  return {};
}

// Folds the database's write-ahead log into the file itself (and rolls back a hot journal), so the
// copy kept aside is whole in one file. Closing the last connection removes the -wal and -shm.
// A file SQLite cannot open is moved as it is. False only when another connection (an agent's
// server reading or writing right then) kept the log from being folded in whole.
bool checkpoint(const std::string& dbPath) {
  // Only a file that starts as an SQLite database is opened: SQLite would treat anything else as
  // an empty database and drop the log files beside it when closing.
  // Nor is one that SQLite could not open without waiting for ever (a FIFO, or one beside it).
  try {
    requireDatabaseFiles(dbPath);
    const auto file = RegularFile::open(dbPath);
    if (!file || file->readAt(0, 16) != std::string("SQLite format 3\0", 16)) return true;
  } catch (const std::exception&) {
    return true;
  }
  sqlite3* db = nullptr;
  bool blocked = false;
  if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    db::turnOffTriggersAndViews(db);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    // Its first column says whether a reader or writer held the checkpoint back.
    blocked = (rc == SQLITE_ROW && sqlite3_column_int(stmt, 0) != 0) || (rc & 0xff) == SQLITE_BUSY ||
              (rc & 0xff) == SQLITE_LOCKED;
    sqlite3_finalize(stmt);
  }
  sqlite3_close_v2(db);
  durable::step("checkpointed");
  return !blocked;
}

// A pending file's own -wal, -shm or -journal never outlives it: SQLite would take a stale log for
// the log of the next file staged under the same name.
void removeCompanions(const fs::path& file) {
  std::error_code ec;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) fs::remove(file.string() + suffix, ec);
}

const char* const kAsidePrefix = "ledger.before-restore-";
constexpr std::string_view kSqlite = ".sqlite";
const char* const kInvalidPrefix = "ledger.restore-invalid-";
const char* const kPartialMark = ".partial-";

// Removes "<pending>.partial-<pid>" files whose staging process has ended, and the -journal (or
// -wal, -shm) SQLite kept beside one while it wrote it.
void removeDeadPartials(const fs::path& pending) {
  const fs::path folder = pending.parent_path().empty() ? fs::path(".") : pending.parent_path();
  const std::string prefix = pending.filename().string() + kPartialMark;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    std::string pid = name.substr(prefix.size());
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
      const std::string tail = suffix;
      if (pid.size() > tail.size() && pid.compare(pid.size() - tail.size(), tail.size(), tail) == 0) {
        pid.resize(pid.size() - tail.size());
        break;
      }
    }
    if (pid.empty() || pid.size() > 10 || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (processRuns(std::stol(pid)) || !entry.is_regular_file(ec)) continue;
    fs::remove(entry.path(), ec);
    removeCompanions(entry.path());
  }
}

}  // namespace

std::optional<std::string> validateBackupFile(const std::string& path) { return validateFile(path, Links::Follow); }

void stageRestore(const std::string& backupPath) { stageRestore(backupPath, ledgerDbPath()); }

void stageRestore(const std::string& backupPath, const std::string& dbPath) {
  std::error_code ec;
  if (!fs::exists(backupPath, ec)) throw StateError("文件不存在");
  if (const auto refused = refuseIrregular(backupPath, Links::Follow)) throw StateError(*refused);
  if (const auto newer = newerLedger(dbPath)) throw StateError(*newer);
  const fs::path pending = pendingRestorePath(dbPath);
  const fs::path temp = pending.string() + kPartialMark + std::to_string(::getpid());
  // A staging killed half-way left its partial file; the next staging clears it away.
  removeDeadPartials(pending);
  {
    // What is staged is what SQLite reads from the validated file (its -wal included), written by
    // SQLite itself into a fresh file; a plain copy of the main file would lose the log's rows. It
    // becomes the ledger: no more open than the backup, nor than the ledger it replaces.
    ReadOnlyFile file(backupPath);
    if (const auto message = validateOpen(file)) throw StateError(*message);
    fs::remove(temp, ec);
    try {
      copyDatabaseInto(file.db, temp, derivedFileMode({backupPath, dbPath}));
    } catch (const std::exception& e) {
      throw StateError("暂存备份失败：" + errorText(e));
    }
  }
  try {
    removeCompanions(pending);
    durable::renameFile(temp, pending);
  } catch (const std::exception& e) {
    fs::remove(temp, ec);
    throw StateError("暂存备份失败：" + errorText(e));
  }
}

std::string pendingRestoreNotice() {
  std::lock_guard<std::mutex> lock(noticeMutex());
  return noticeText();
}

void resetPendingRestoreNoticeForTesting() { setNotice(""); }

bool applyPendingRestore() { return applyPendingRestore(ledgerDbPath()); }

bool applyPendingRestore(const std::string& dbPath) {
  const fs::path pending = pendingRestorePath(dbPath);
  const fs::path folder = fs::path(dbPath).parent_path().empty() ? fs::path(".") : fs::path(dbPath).parent_path();
  // The stamp of an apply in progress: a start killed half-way finishes under the same stamp, so
  // the files it set aside stay one whole copy.
  const fs::path stampFile = dbPath + ".restoring";
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(pending, ec))) {
    fs::remove(stampFile, ec);  // left by an apply that finished all but this
    return false;
  }
  try {
    // A pending file that must not become the ledger is set aside under a name of its own, the
    // current ledger kept as it is, and the user told why.
    auto setAside = [&](const std::string& notice) {
      const fs::path aside = takeFreeName(folder / (kInvalidPrefix + fileStamp(clock::now())), kSqlite,
                                          [&](const fs::path& name) { return durable::renameFile(pending, name, durable::NoReplace); });
      for (const char* suffix : {"-wal", "-shm"}) {
        if (fs::exists(pending.string() + suffix, ec))
          durable::renameFile(pending.string() + suffix, aside.string() + suffix, durable::NoReplace);
      }
      removeCompanions(pending);
      fs::remove(stampFile, ec);
      const std::string text = notice + "；该文件已改名保留为 " + aside.filename().string();
      std::fprintf(stderr, "vellumar: %s\n", text.c_str());
      std::fflush(stderr);
      setNotice(text);
      return false;
    };
    // Validated at the last moment: a damaged, empty or foreign file must not become the ledger.
    // The pending file is the program's own, so a link under its name is not followed, and what is
    // no regular file (a FIFO, a link to a device) is set aside unopened.
    if (const auto message = validateFile(pending.string(), Links::Refuse))
      return setAside("待恢复的备份无效（" + *message + "），没有恢复，继续使用当前账本");
    // Nothing of ours replaces a ledger a newer program wrote (nor moves it aside): a rollback
    // staged before would otherwise undo it at this start.
    if (const auto newer = newerLedger(dbPath))
      return setAside(*newer + "；待恢复的备份没有替换它，继续使用当前账本");

    // A copy killed half-way (where the ledger is copied, not linked) left its temporary file.
    removeDeadTemporaries(folder, [](std::string_view base) { return base.rfind(kAsidePrefix, 0) == 0; });
    std::string stamp = keptStamp(stampFile);
    if (stamp.empty() || stamp.find_first_of("/\n") != std::string::npos) {
      stamp = fileStamp(clock::now());
      writeFileAtomically(stampFile, stamp);
    }

    // The ledger stays whole under its own name until the restored file replaces it in one rename,
    // so a start killed at any step leaves a folder that holds the old ledger or the new one,
    // never none (where an agent's server would make a fresh, empty one):
    // 1. its write-ahead log is folded into it, so that the file alone holds it;
    if (!checkpoint(dbPath))
      throw std::runtime_error("账本正被其他程序读写（例如 AI 助手的 MCP 服务），它的写前日志没能并入账本；"
                               "请先关闭这些程序，再重新启动软件");
    // Reading the pending file may have given it a -wal and -shm (when it is a copy of a ledger in
    // write-ahead mode); folding them in leaves one file to move.
    checkpoint(pending.string());
    removeCompanions(pending);
    // 2. it is kept under the set-aside name as a second name of the same file (a copy where the
    //    file system has no hard links), under a stamp no other file has;
    if (fs::exists(fs::symlink_status(dbPath, ec))) {
      const auto ledger = FileIdentity::of(dbPath);
      const fs::path kept = takeFreeName(folder / (kAsidePrefix + stamp), kSqlite, [&](const fs::path& name) {
        // Or a start killed after this step kept it there already.
        return durable::linkOrCopy(dbPath, name) || (ledger && FileIdentity::of(name) == ledger);
      });
      const std::string name = kept.filename().string();
      const std::size_t prefix = std::string_view(kAsidePrefix).size();
      if (const std::string taken = name.substr(prefix, name.size() - prefix - kSqlite.size()); taken != stamp) {
        stamp = taken;
        writeFileAtomically(stampFile, stamp);
      }
    }
    // 3. its -wal, -shm and -journal go beside that copy: left beside the restored file, SQLite
    //    would take a log of the old ledger for the new one's (nothing is replaced; a name taken
    //    by a file some other run left gets a number);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      const fs::path current = dbPath + suffix;
      if (!fs::exists(fs::symlink_status(current, ec))) continue;
      takeFreeName(folder / (kAsidePrefix + stamp + ".sqlite" + suffix), "",
                   [&](const fs::path& name) { return durable::renameFile(current, name, durable::NoReplace); });
    }
    // 4. the restored file takes the ledger's name. It is no more open than the backup it came
    //    from (a file staged by hand included) nor than the ledger it replaces.
    restrictToSources(pending, {folder / (kAsidePrefix + stamp + ".sqlite")});
    durable::renameFile(pending, dbPath);
    fs::remove(stampFile, ec);
    durable::syncFolder(folder);
  } catch (const std::exception& e) {
    throw StateError("恢复备份失败：" + errorText(e));
  }
  return true;
}

}  // namespace vellumar
