// The words the user reads for failures of SQLite and of the file system, and the real failures
// behind them: a write lock held by another connection, a broken reference, a read-only file.
#include "core/error_text.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>

#include "core/db/app_database.h"
#include "core/db/sqlite.h"
#include "core/errors.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace vellumar {
namespace {

using testing::TempDir;

TEST(ErrorText, SqliteFailuresInWords) {
  const std::string file = "/data/账本/ledger.sqlite";
  struct Case {
    int code;
    int systemErrno;
    std::string expected;
  };
  const Case cases[] = {
      {SQLITE_BUSY, 0, "账本正被其他程序写入，请稍后再试"},
      {SQLITE_BUSY_SNAPSHOT, 0, "账本正被其他程序写入，请稍后再试"},
      {SQLITE_LOCKED, 0, "账本正被其他程序写入，请稍后再试"},
      {SQLITE_FULL, 0, "磁盘空间不足：/data/账本"},
      {SQLITE_IOERR_WRITE, ENOSPC, "磁盘空间不足：/data/账本"},
      {SQLITE_IOERR_FSYNC, EDQUOT, "磁盘空间不足：/data/账本"},
      {SQLITE_IOERR_WRITE, EROFS, "磁盘是只读的，无法写入：/data/账本"},
      {SQLITE_IOERR_READ, EIO, "磁盘读写出错：" + file},
      {SQLITE_IOERR, 0, "读写数据库文件出错（磁盘错误）：" + file},
      {SQLITE_READONLY, 0, "数据库文件是只读的，无法保存修改：" + file},
      {SQLITE_CONSTRAINT_FOREIGNKEY, 0, "引用的记录不存在，或仍有其他记录引用它"},
      {SQLITE_CONSTRAINT_UNIQUE, 0, "已有相同的记录"},
      {SQLITE_CONSTRAINT_PRIMARYKEY, 0, "已有相同的记录"},
      {SQLITE_CONSTRAINT_NOTNULL, 0, "缺少必填的数据"},
      {SQLITE_CONSTRAINT_CHECK, 0, "数据不符合要求"},
      {SQLITE_CONSTRAINT, 0, "数据不符合账本的约束"},
      {SQLITE_NOMEM, 0, "内存不足"},
      {SQLITE_CORRUPT, 0, "文件已损坏，不是完整的账本数据库"},
      {SQLITE_CORRUPT_INDEX, 0, "文件已损坏，不是完整的账本数据库"},
      {SQLITE_NOTADB, 0, "文件已损坏，不是完整的账本数据库"},
      // What names a statement's own fault keeps SQLite's text (an agent's SQL needs it).
      {SQLITE_ERROR, 0, "english text"},
      {SQLITE_TOOBIG, 0, "english text"},
      {SQLITE_CANTOPEN, 0, "english text"},
      // An error number means something only after an I/O failure: a stale one changes nothing.
      {SQLITE_CONSTRAINT_UNIQUE, ENOSPC, "已有相同的记录"},
  };
  for (const Case& c : cases) {
    const db::SqliteError e(c.code, "english text", c.systemErrno, file);
    EXPECT_EQ(errorText(e), c.expected) << c.code;
    EXPECT_EQ(errorText(std::make_exception_ptr(e)), c.expected) << c.code;
  }
  EXPECT_EQ(errorText(db::SqliteError(SQLITE_FULL, "database or disk is full")), "磁盘空间不足");
}

// Every catch point asks the same function: our refusals keep their words, a known failure gets
// words and keeps its original for standard error, anything else is unforeseen.
TEST(ErrorText, OneFunctionPutsAnyFailureIntoWords) {
  struct Case {
    const char* what;
    std::exception_ptr error;
    FailureWords expected;
  };
  const Case cases[] = {
      {"a refusal", std::make_exception_ptr(StateError("至少保留一个账本")), {"至少保留一个账本", "", true}},
      {"invalid input", std::make_exception_ptr(ArgumentError("金额必须大于 0")), {"金额必须大于 0", "", true}},
      {"a held lock", std::make_exception_ptr(db::SqliteError(SQLITE_BUSY, "database is locked")),
       {"账本正被其他程序写入，请稍后再试", "database is locked", true}},
      {"a damaged file", std::make_exception_ptr(db::SqliteError(SQLITE_CORRUPT, "database disk image is malformed")),
       {"文件已损坏，不是完整的账本数据库", "database disk image is malformed", true}},
      {"a statement's fault", std::make_exception_ptr(db::SqliteError(SQLITE_ERROR, "no such table: x")),
       {"no such table: x", "", false}},
      {"unforeseen", std::make_exception_ptr(std::logic_error("bug")), {"bug", "", false}},
      {"not an exception", std::make_exception_ptr(42), {"未知错误", "", false}},
      {"no failure", nullptr, {"", "", true}},
  };
  for (const Case& c : cases) {
    const FailureWords words = failureWords(c.error);
    EXPECT_EQ(words.text, c.expected.text) << c.what;
    EXPECT_EQ(words.original, c.expected.original) << c.what;
    EXPECT_EQ(words.expected, c.expected.expected) << c.what;
    EXPECT_EQ(errorText(c.error), c.expected.text) << c.what;
  }
}

TEST(ErrorText, FileSystemFailuresInWords) {
  const fs::path temp = "/media/u/备份/.ledger-backup-20240501-093000.sqlite.tmp-41-0";
  const auto failure = [&](int number) {
    return fs::filesystem_error("cannot write", temp, std::error_code(number, std::generic_category()));
  };
  // Where a disk is full or read-only: the folder, never the name of a temporary file.
  EXPECT_EQ(errorText(failure(ENOSPC)), "磁盘空间不足：/media/u/备份");
  EXPECT_EQ(errorText(failure(EDQUOT)), "磁盘空间不足：/media/u/备份");
  EXPECT_EQ(errorText(failure(EROFS)), "磁盘是只读的，无法写入：/media/u/备份");
  EXPECT_EQ(errorText(failure(EACCES)), "没有权限：" + temp.string());
  EXPECT_EQ(errorText(failure(ENOENT)), "文件或文件夹不存在：" + temp.string());
  EXPECT_EQ(errorText(std::system_error(ENOSPC, std::generic_category(), "write")), "磁盘空间不足");
  EXPECT_EQ(errorText(std::bad_alloc()), "内存不足");
  // Our own refusals carry their words; anything else keeps its text.
  EXPECT_EQ(errorText(StateError("至少保留一个账本")), "至少保留一个账本");
  EXPECT_EQ(errorText(std::runtime_error("boom")), "boom");
  EXPECT_FALSE(knownErrorText(std::runtime_error("boom")).has_value());
  EXPECT_TRUE(isDiskFull(failure(ENOSPC)));
  EXPECT_TRUE(isDiskFull(db::SqliteError(SQLITE_IOERR_WRITE, "disk I/O error", ENOSPC)));
  EXPECT_FALSE(isDiskFull(failure(EACCES)));
}

// Real failures of a real ledger file reach the user in words.
TEST(ErrorText, ALockHeldByAnotherConnectionAReferenceAndAReadOnlyFile) {
  TempDir dir;
  const std::string path = (dir / "ledger.sqlite").string();
  auto db = AppDatabase::open(path);
  const int64_t ledger = testing::firstLedgerId(*db);

  auto other = AppDatabase::connect(path);
  other->exec("BEGIN IMMEDIATE");
  db->exec("PRAGMA busy_timeout = 0");
  try {
    db->run("UPDATE ledgers SET name = '乙' WHERE id = ?", ledger);
    FAIL() << "the write lock was held";
  } catch (const db::SqliteError& e) {
    EXPECT_TRUE(isLedgerBusy(e)) << e.what();
    EXPECT_EQ(errorText(e), kLedgerBusyText);
  }
  other->exec("ROLLBACK");

  try {
    db->run("INSERT INTO accounts (ledger_id, name, kind) VALUES (?, 'x', 'cash')", ledger + 1000);
    FAIL() << "the ledger does not exist";
  } catch (const db::SqliteError& e) {
    EXPECT_EQ(errorText(e), "引用的记录不存在，或仍有其他记录引用它") << e.what();
  }
  db.reset();
  other.reset();

  // A file SQLite may only read (the test may run as root, so the connection is opened so).
  db::Database readOnly(path, SQLITE_OPEN_READONLY);
  try {
    readOnly.run("UPDATE ledgers SET name = '丙'");
    FAIL() << "read-only";
  } catch (const db::SqliteError& e) {
    EXPECT_EQ(errorText(e), "数据库文件是只读的，无法保存修改：" + path) << e.what();
  }
}

}  // namespace
}  // namespace vellumar
