/*
 * Tests the SQLite wrapper on a file in a temporary directory. The fixture makes tables a and b,
 * where b cascades on delete from a, and records the tables of each change notification in seen.
 * The tests cover binding and reading values, errors, nested transactions and when they notify,
 * reuse of prepared statements, read transactions across two connections, and QueryWatcher. Only
 * committed writes notify, once per outermost commit, naming the union of the tables written.
 */
#include "core/db/sqlite.h"

#include <gtest/gtest.h>

#include "core/db/query_watcher.h"
#include "core/db/read_transaction.h"
#include "support/test_env.h"

namespace vellumar::db {
namespace {

using testing::TempDir;

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Subscribing comes last, so the table creation is never in seen and each test starts with it
    // empty.
    db = std::make_unique<Database>((dir / "t.sqlite").string());
    db->exec(
        "CREATE TABLE a (id INTEGER PRIMARY KEY, v TEXT);"
        "CREATE TABLE b (id INTEGER PRIMARY KEY, a_id INTEGER REFERENCES a (id) ON DELETE CASCADE);");
    // SQLite starts each connection with foreign keys off, and the cascade and foreign-key error
    // tests need them on.
    db->exec("PRAGMA foreign_keys = ON");
    sub = db->subscribe([this](const ChangeSet& cs) { seen.push_back(cs.tables); });
  }
  // Members are destroyed in reverse order: sub ends before db closes, and the directory goes
  // last, after the file is closed.
  TempDir dir;
  std::unique_ptr<Database> db;
  Subscription sub;
  std::vector<std::set<std::string>> seen;
};

// The reads inside one read transaction see one state of the file: a row another connection
// commits meanwhile shows only once it has ended. Inside a write transaction it adds nothing.
TEST_F(SqliteTest, AReadTransactionSeesOneStateOfTheFile) {
  // WAL lets the other connection commit while this one holds a read, and the read keeps its
  // snapshot.
  db->exec("PRAGMA journal_mode=WAL");
  db->run("INSERT INTO a (id, v) VALUES (1, 'x')");
  Database other((dir / "t.sqlite").string());
  {
    const ReadTransaction read(*db);
    EXPECT_EQ(db->queryInt("SELECT count(*) FROM a"), 1);
    other.run("INSERT INTO a (id, v) VALUES (2, 'y')");
    EXPECT_EQ(db->queryInt("SELECT count(*) FROM a"), 1);
    // An open read transaction turns autocommit off, and ending it turns it back on.
    EXPECT_FALSE(sqlite3_get_autocommit(db->handle()));
  }
  EXPECT_TRUE(sqlite3_get_autocommit(db->handle()));
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM a"), 2);
  // A ReadTransaction inside a write transaction changes nothing: the insert still commits with
  // the outer transaction, and the other connection counts 3.
  db->transaction([&] {
    const ReadTransaction read(*db);
    db->run("INSERT INTO a (id, v) VALUES (3, 'z')");
  });
  EXPECT_EQ(other.queryInt("SELECT count(*) FROM a"), 3);
}

TEST_F(SqliteTest, StatementsBindAndReadValues) {
  db->run("INSERT INTO a (id, v) VALUES (?, ?)", 1, "一");
  // An empty optional binds NULL, which columnOptText reads back as nullopt.
  db->run("INSERT INTO a (id, v) VALUES (?, ?)", int64_t{2}, std::optional<std::string>());
  auto st = db->prepare("SELECT id, v FROM a ORDER BY id");
  EXPECT_EQ(st.columnNames(), (std::vector<std::string>{"id", "v"}));
  EXPECT_EQ(st.columnIndex("v"), 1);
  // An unknown column name gives -1 rather than throwing.
  EXPECT_EQ(st.columnIndex("nope"), -1);
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.columnInt64(0), 1);
  EXPECT_EQ(st.columnText(1), "一");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.columnOptText(1), std::nullopt);
  EXPECT_FALSE(st.step());
  EXPECT_EQ(db->lastInsertRowId(), 2);
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM a"), 2);
  // queryInt gives nullopt when the query returns no row.
  EXPECT_EQ(db->queryInt("SELECT id FROM a WHERE id = 99"), std::nullopt);
}

TEST_F(SqliteTest, ErrorsCarrySqliteMessageAndCode) {
  try {
    db->run("INSERT INTO b (id, a_id) VALUES (1, 42)");
    FAIL() << "expected a foreign-key failure";
  } catch (const SqliteError& e) {
    // code() keeps SQLite's extended code, and primaryCode() reduces it to the primary one.
    EXPECT_EQ(std::string(e.what()), "FOREIGN KEY constraint failed");
    EXPECT_EQ(e.code(), SQLITE_CONSTRAINT_FOREIGNKEY);
    EXPECT_EQ(e.primaryCode(), SQLITE_CONSTRAINT);
  }
  EXPECT_THROW(db->prepare("SELEKT 1"), SqliteError);
  // Neither the failed insert nor the failed prepare notifies anyone.
  EXPECT_TRUE(seen.empty());
}

TEST_F(SqliteTest, SelfCommittingStatementNotifiesAtOnce) {
  db->run("INSERT INTO a (id) VALUES (1)");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::set<std::string>{"a"}));
}

TEST_F(SqliteTest, TransactionNotifiesOnceAfterOutermostCommit) {
  {
    // The inner Transaction nests within the outer one, so its commit reports nothing. The single
    // notification after the outer commit names both tables.
    Transaction tx(*db);
    db->run("INSERT INTO a (id) VALUES (1)");
    {
      Transaction inner(*db);
      db->run("INSERT INTO b (id, a_id) VALUES (1, 1)");
      inner.commit();
    }
    EXPECT_TRUE(seen.empty());
    tx.commit();
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::set<std::string>{"a", "b"}));
}

TEST_F(SqliteTest, RolledBackWriteNotifiesNobodyAndLeavesNoRow) {
  {
    Transaction tx(*db);
    db->run("INSERT INTO a (id) VALUES (1)");
  }
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM a"), 0);
  // transaction() rolls back when its function throws, then passes the exception on.
  EXPECT_THROW(db->transaction([&] {
    db->run("INSERT INTO a (id) VALUES (1)");
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM a"), 0);
  EXPECT_FALSE(db->inTransaction());
}

// The uncommitted inner Transaction undoes only b's row. The outer commit keeps a's row and
// reports only a.
TEST_F(SqliteTest, InnerRollbackUndoesOnlyTheSavepoint) {
  db->transaction([&] {
    db->run("INSERT INTO a (id) VALUES (1)");
    {
      Transaction inner(*db);
      db->run("INSERT INTO b (id, a_id) VALUES (1, 1)");
    }  // not committed
    EXPECT_EQ(db->queryInt("SELECT count(*) FROM b"), 0);
  });
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM a"), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::set<std::string>{"a"}));
}

// The outermost Transaction takes the write lock when it begins, so the other connection's BEGIN
// IMMEDIATE fails with SQLITE_BUSY.
TEST_F(SqliteTest, OutermostTransactionTakesTheWriteLockAtOnce) {
  Database other((dir / "t.sqlite").string());
  Transaction tx(*db);
  try {
    other.exec("BEGIN IMMEDIATE");
    FAIL() << "the first connection should hold the write lock";
  } catch (const SqliteError& e) {
    EXPECT_EQ(e.primaryCode(), SQLITE_BUSY);
  }
}

TEST_F(SqliteTest, DeleteWithoutWhereAndMarksAreReported) {
  // A DELETE that removes no row is not reported.
  db->exec("DELETE FROM a");
  EXPECT_TRUE(seen.empty()) << "deleting nothing writes nothing";
  db->run("INSERT INTO a (id) VALUES (1), (2)");
  seen.clear();
  db->exec("DELETE FROM a");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].count("a"));
  seen.clear();
  // markTablesChanged reports the names given, even ones with no table, while markAllTablesChanged
  // names every table in the file: here a and b.
  db->markTablesChanged({"x", "y"});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::set<std::string>{"x", "y"}));
  seen.clear();
  db->markAllTablesChanged();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::set<std::string>{"a", "b"}));
}

TEST_F(SqliteTest, DeleteReachMarksChildTables) {
  // The delete reach maps a to b, so a delete from a also reports b, whose row the foreign-key
  // cascade removes.
  db->setDeleteReach({{"a", {"b"}}});
  db->run("INSERT INTO a (id) VALUES (1)");
  db->run("INSERT INTO b (id, a_id) VALUES (1, 1)");
  seen.clear();
  db->run("DELETE FROM a WHERE id = 1");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM b"), 0);
}

TEST_F(SqliteTest, EndedSubscriptionHearsNothing) {
  sub.reset();
  db->run("INSERT INTO a (id) VALUES (1)");
  EXPECT_TRUE(seen.empty());
}

TEST_F(SqliteTest, QueryWatcherRecomputesOnItsTablesAndKeepsErrors) {
  int computations = 0;
  bool fail = false;
  // The watcher recomputes only on changes to its tables. listen delivers the current result at
  // once, so log starts with "0".
  QueryWatcher<int64_t> w(*db, {"a"}, [&] {
    ++computations;
    if (fail) throw std::runtime_error("broken");
    return db->queryInt("SELECT count(*) FROM a").value_or(-1);
  });
  std::vector<std::string> log;
  auto s = w.listen([&](const WatchResult<int64_t>& r) {
    log.push_back(r.ok() ? std::to_string(*r.value) : "error:" + r.errorMessage());
  });
  EXPECT_EQ(log, (std::vector<std::string>{"0"}));
  db->run("INSERT INTO a (id) VALUES (1)");
  EXPECT_EQ(log.back(), "1");
  const int before = computations;
  // A change to b alone is outside the watcher's tables, so nothing is recomputed.
  db->markTablesChanged({"b"});
  EXPECT_EQ(computations, before);
  fail = true;
  // A throwing computation is kept as an error result and delivered like a value, and current()
  // returns it until the next computation.
  db->run("INSERT INTO a (id) VALUES (2)");
  EXPECT_EQ(log.back(), "error:broken");
  EXPECT_FALSE(w.current().ok());
  fail = false;
  // refresh recomputes without any write. The four entries are "0", "1", the error and "2".
  w.refresh();
  EXPECT_EQ(log.back(), "2");
  EXPECT_EQ(log.size(), 4u);
}

// A write made inside a notification gets its own notification afterwards. seen holds {"a"} and
// then {"b"}.
TEST_F(SqliteTest, ListenerMayWriteDuringNotification) {
  bool once = false;
  auto s2 = db->subscribe([&](const ChangeSet& cs) {
    if (cs.touches("a") && !once) {
      once = true;
      db->run("INSERT INTO b (id, a_id) VALUES (7, 1)");
    }
  });
  db->run("INSERT INTO a (id) VALUES (1)");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], (std::set<std::string>{"b"}));
}

}  // namespace
}  // namespace vellumar::db

namespace vellumar::db {
namespace {

// A finished statement is kept for its text: the next prepare of the same text gets it back reset
// and without its old values, while a statement still in use is never handed out twice.
TEST_F(SqliteTest, AFinishedStatementIsReusedResetAndUnbound) {
  db->run("INSERT INTO a (id, v) VALUES (1, 'x'), (2, 'y')");
  sqlite3_stmt* first = nullptr;
  {
    auto st = db->prepare("SELECT v FROM a WHERE id = ?");
    st.bind(1, 1);
    // The statement is dropped in the middle of its rows with 1 still bound.
    ASSERT_TRUE(st.step());  // left in the middle of its result
    first = st.handle();
  }
  auto again = db->prepare("SELECT v FROM a WHERE id = ?");
  EXPECT_EQ(again.handle(), first);
  // The reused handle comes back with no value bound, so id = NULL matches no row and step returns
  // false.
  EXPECT_FALSE(again.step()) << "the old value is no longer bound";
  again.reset().bind(1, 2);
  ASSERT_TRUE(again.step());
  EXPECT_EQ(again.columnText(0), "y");

  // While "again" is still alive, the same text gets a different handle.
  auto other = db->prepare("SELECT v FROM a WHERE id = ?");  // the first is still in use
  EXPECT_NE(other.handle(), again.handle());
}

// A statement given back in the middle of its rows holds no read of the file: a write of another
// connection and a full checkpoint go through while it waits to be used again.
TEST_F(SqliteTest, AKeptStatementHoldsNoRead) {
  db->exec("PRAGMA journal_mode=WAL");
  db->run("INSERT INTO a (id, v) VALUES (1, 'x'), (2, 'y')");
  {
    // This statement is also dropped after one row, while a row is still left to read.
    auto st = db->prepare("SELECT v FROM a");
    ASSERT_TRUE(st.step());
  }
  Database writer((dir / "t.sqlite").string());
  writer.run("INSERT INTO a (id, v) VALUES (3, 'z')");
  int logFrames = -1, checkpointed = -1;
  // A TRUNCATE checkpoint can only succeed when no reader holds the log, so SQLITE_OK shows the
  // kept statement holds no read. The next count then sees the other connection's row.
  ASSERT_EQ(sqlite3_wal_checkpoint_v2(writer.handle(), "main", SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &checkpointed),
            SQLITE_OK);
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM a"), 3);
}

}  // namespace
}  // namespace vellumar::db
