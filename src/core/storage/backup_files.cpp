#include "core/storage/backup_files.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <stdexcept>
#include <string_view>
#include <utility>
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
#include "core/utils/text.h"

namespace fs = std::filesystem;

namespace vellumar {

namespace {

constexpr const char* kDamagedBackupText = "备份文件已损坏（完整性检查未通过），不能用来恢复";

struct SqliteFailure {
  std::string message;
};

// What SQLite's own check of every page says of a file: whole, damaged, or a failure to read.
struct PageVerdict {
  bool whole = false;
  std::optional<SqliteFailure> failure;
};

PageVerdict checkPages(sqlite3* db) {
  PageVerdict out;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr) != SQLITE_OK) {
    out.failure = SqliteFailure{errorText(db::errorOf(db, SQLITE_ERROR))};
    return out;
  }
  const int rc = sqlite3_step(stmt);
  const unsigned char* verdict = rc == SQLITE_ROW ? sqlite3_column_text(stmt, 0) : nullptr;
  out.whole = verdict && std::string(reinterpret_cast<const char*>(verdict)) == "ok";
  if (rc != SQLITE_ROW && (rc & 0xff) != SQLITE_CORRUPT && (rc & 0xff) != SQLITE_NOTADB)
    out.failure = SqliteFailure{errorText(db::errorOf(db, SQLITE_ERROR))};
  sqlite3_finalize(stmt);
  return out;
}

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
  // read (or write), long after the good ledger was moved aside. Rows no writer of ours stores
  // (another ledger's category on a transaction, an amount past the bound, a budget on an income
  // category) would show as nonsense and break later writes. SQLite's check of the pages runs on a
  // connection of its own beside the rows' readers, on a core they leave idle; a damaged file is
  // named so whatever its rows gave (its reading may have failed on the damage).
  std::optional<std::string> rows;
  std::exception_ptr rowsFailed;
  auto readRows = [&] {
    try {
      rows = storedRowFault(db);
    } catch (const db::SqliteError& e) {
      rowsFailed = std::make_exception_ptr(SqliteFailure{e.what()});
    } catch (...) {
      rowsFailed = std::current_exception();
    }
  };
  OwnReader pagesReader(nullptr, sqlite3_close_v2);
  try {
    pagesReader = readerBeside(db);
  } catch (const db::SqliteError&) {
    // Read on this connection after the rows, as surely.
  }
  std::optional<PageVerdict> pages;
  std::thread pagesThread;
  if (pagesReader) {
    try {
      pagesThread = std::thread([&] { pages = checkPages(pagesReader.get()); });
    } catch (const std::system_error&) {
      // No thread to be had: the pages are read on this one first.
    }
  }
  if (!pagesThread.joinable()) pages = checkPages(db);
  readRows();
  if (pagesThread.joinable()) pagesThread.join();
  if (pages->failure) throw *pages->failure;
  if (!pages->whole) return kDamagedBackupText;
  if (rowsFailed) std::rethrow_exception(rowsFailed);
  if (rows) return "备份中有本软件不会保存的数据，不能用来恢复：" + *rows;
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

// How a file is read: as one that other programs may be writing right then (the ledger), or as one
// nobody writes (a backup picked to restore from, a staged restore), which must be read without
// anything written beside it: a copy kept in a read-only folder is read as well as one in a
// writable folder, and neither gets a -wal or -shm it did not have.
enum class Reading { Shared, Alone };

// The name SQLite opens for the file at path. SQLITE_OPEN_NOFOLLOW refuses a link in any folder on
// the way (a home folder kept on another disk), where only the file itself must be no link: so the
// folders are resolved first.
std::string withFolderResolved(const std::string& path) {
  const fs::path file(path);
  std::error_code ec;
  const fs::path folder = fs::canonical(file.parent_path().empty() ? fs::path(".") : file.parent_path(), ec);
  return ec ? path : (folder / file.filename()).string();
}

// A private folder that holds a copy of a file (and its -wal) while it is read, removed with it;
// one left by a process that was killed is removed by the next of its kind.
class PrivateCopy {
 public:
  static constexpr std::string_view kPrefix = "vellumar-read-";

  // The copy of file with its -wal, or nothing when it cannot be made.
  static std::optional<PrivateCopy> of(const std::string& file) {
    removeDeadCopies();
    std::string pattern = (fs::temp_directory_path() / (std::string(kPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    PrivateCopy copy(pattern);
    std::error_code ec;
    const fs::path inside = copy.folder_ / "ledger.sqlite";
    fs::copy_file(file, inside, ec);
    if (!ec) fs::copy_file(file + "-wal", inside.string() + "-wal", ec);
    if (ec) return std::nullopt;
    copy.file_ = inside.string();
    return copy;
  }

  PrivateCopy(PrivateCopy&& other) noexcept : folder_(std::exchange(other.folder_, {})), file_(std::move(other.file_)) {}
  PrivateCopy& operator=(PrivateCopy&& other) noexcept {
    std::swap(folder_, other.folder_);  // what this held goes with `other`
    std::swap(file_, other.file_);
    return *this;
  }
  ~PrivateCopy() {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }
  const std::string& file() const { return file_; }

 private:
  explicit PrivateCopy(fs::path folder) : folder_(std::move(folder)) {}

  static void removeDeadCopies() {
    std::error_code ec;
    fs::directory_iterator it(fs::temp_directory_path(ec), ec);
    if (ec) return;
    for (const fs::directory_entry& entry : it) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(kPrefix, 0) != 0) continue;
      const std::string pid = name.substr(kPrefix.size(), name.find('-', kPrefix.size()) - kPrefix.size());
      if (pid.empty() || pid.size() > 10 || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      if (processRuns(std::stol(pid)) || !entry.is_directory(ec) || entry.is_symlink(ec)) continue;
      fs::remove_all(entry.path(), ec);
    }
  }

  fs::path folder_;
  std::string file_;
};

// A read-only connection to a backup (or pending) file; closed on every path out. Its reads see
// the file's committed rows wherever SQLite keeps them, its -wal included. Used on one thread
// only, so without SQLite's lock around each call: the check reads every value of every row.
// Read Alone, a file with no log beside it is opened immutable (SQLite then writes no -wal or
// -shm, nor needs to), and one with a log but no -shm is read from a private copy; one whose log
// is in use (its -shm is there) or with a journal is opened as SQLite opens any file.
struct ReadOnlyFile {
  sqlite3* db = nullptr;
  int rc = SQLITE_OK;
  std::optional<PrivateCopy> copy;
  explicit ReadOnlyFile(const std::string& path, Links links = Links::Follow, Reading reading = Reading::Shared) {
    std::string name = links == Links::Refuse ? withFolderResolved(path) : path;
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | (links == Links::Refuse ? SQLITE_OPEN_NOFOLLOW : 0);
    if (reading == Reading::Alone) {
      // SQLite looks for the companions beside the file a link names.
      std::error_code ec;
      std::string file = path;
      try {
        if (links == Links::Follow) file = resolveSymlinks(path).string();
      } catch (const fs::filesystem_error&) {
        // A link that cannot be followed fails the open, in SQLite's words.
      }
      const auto there = [&](const char* suffix) { return fs::exists(fs::symlink_status(file + suffix, ec)); };
      if (!there("-wal") && !there("-journal")) {
        name = text::fileUri(fs::absolute(name, ec).string()) + "?immutable=1";
        flags |= SQLITE_OPEN_URI;
      } else if (there("-wal") && !there("-shm") && (copy = PrivateCopy::of(file))) {
        name = copy->file();
        flags &= ~SQLITE_OPEN_NOFOLLOW;
      }
    }
    rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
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
  ReadOnlyFile file(path, links, Reading::Alone);
  return validateOpen(file);
}

// Whether path holds a file that starts as an SQLite database, it and its companions regular
// files. Only such a file is opened: SQLite would take anything else for an empty database and
// touch the files beside it, and could wait for ever on a FIFO.
bool isDatabaseFile(const std::string& path) {
  try {
    if (!requireDatabaseFiles(path)) return false;
    const auto file = RegularFile::open(path);
    return file && file->readAt(0, 16) == std::string("SQLite format 3\0", 16);
  } catch (const std::exception&) {
    return false;
  }
}

// The schema version of the ledger at dbPath when it is there and readable; a ledger that cannot
// be read is no reason to keep a restore from replacing it.
std::optional<int64_t> ledgerVersion(const std::string& dbPath) {
  if (!isDatabaseFile(dbPath)) return std::nullopt;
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

// The ledger's write lock, held while a staged restore takes its name. Every agent's write looks
// for a waiting restore after taking the same lock (its BEGIN IMMEDIATE), so a write commits
// before the staging, into the ledger the restore then replaces as a whole, or sees the restore
// and is refused: none is answered as made after the staging and then set aside with the ledger.
// Nothing to hold where no ledger is, nor on one nobody can write.
class LedgerWriteLock {
 public:
  explicit LedgerWriteLock(const std::string& dbPath) {
    if (!isDatabaseFile(dbPath)) return;
    if (sqlite3_open_v2(dbPath.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
      db::turnOffTriggersAndViews(db_);
      sqlite3_busy_timeout(db_, 5000);
      const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) return;
      if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
        db::SqliteError error = db::errorOf(db_, rc);
        close();
        throw StateError("暂存备份失败：" + errorText(error));
      }
    }
    close();  // a ledger that refuses writes has no writer to wait for
  }
  ~LedgerWriteLock() {
    if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    close();
  }
  LedgerWriteLock(const LedgerWriteLock&) = delete;
  LedgerWriteLock& operator=(const LedgerWriteLock&) = delete;

 private:
  void close() {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  sqlite3* db_ = nullptr;
};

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
  // SQLite would treat anything else as an empty database and drop the log files beside it when
  // closing.
  if (!isDatabaseFile(dbPath)) return true;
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

void stageRestore(const std::string& backupPath, const std::string& dbPath, WaitingRestore waiting) {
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
    ReadOnlyFile file(backupPath, Links::Follow, Reading::Alone);
    if (const auto message = validateOpen(file)) throw StateError(*message);
    fs::remove(temp, ec);
    try {
      copyDatabaseInto(file.db, temp, derivedFileMode({backupPath, dbPath}));
    } catch (const std::exception& e) {
      throw StateError("暂存备份失败：" + errorText(e));
    }
  }
  try {
    const LedgerWriteLock locked(dbPath);
    // Looked for under the lock: of two stagings at once, the second sees the first.
    if (waiting == WaitingRestore::Refuse && restorePending(dbPath)) throw StateError(waitingRestoreText(dbPath));
    removeCompanions(pending);
    if (!durable::renameFile(temp, pending, waiting == WaitingRestore::Refuse ? durable::NoReplace : durable::Replace))
      throw StateError(waitingRestoreText(dbPath));
  } catch (const StateError&) {
    fs::remove(temp, ec);
    throw;
  } catch (const std::exception& e) {
    fs::remove(temp, ec);
    throw StateError("暂存备份失败：" + errorText(e));
  }
}

std::string waitingRestoreText(const std::string& dbPath) {
  const std::string pending = pendingRestorePath(dbPath);
  std::string when;
  struct stat st {};
  if (::lstat(pending.c_str(), &st) == 0) {
    // "2026-03-01T09:30:05.000" read as "2026-03-01 09:30:05".
    std::string stamp = DateTime::fromSeconds(static_cast<int64_t>(st.st_mtime)).toIso8601().substr(0, 19);
    if (stamp.size() > 10) stamp[10] = ' ';
    when = "（" + stamp + " 登记）";
  }
  return "已有一个待恢复的备份在等待：" + pending + when +
         "，下次启动软件时会用它替换当前账本。没有登记新的恢复；要改用别的备份，请先重启软件完成那次恢复。";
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
