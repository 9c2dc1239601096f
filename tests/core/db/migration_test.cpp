/*
 * Tests how AppDatabase::open treats ledger files of earlier schema versions. Fixture builders
 * write old layouts, open upgrades them, and expectCurrentSchema compares the result with the
 * current declarations. Other tests disturb the upgrade from outside and then check what the file
 * holds: an SQLite progress handler or trace callback installed through sqlite3_auto_extension, a
 * forked child killed with SIGKILL, or a read-only file. Files carrying an object or column that
 * no known layout has must open with a write refusal, and their schema text and version must stay
 * unchanged.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/db/app_database.h"
#include "core/db/schema_check.h"
#include "core/errors.h"
#include "support/old_ledgers.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using testing::TempDir;
using testing::buildOldFile;
using testing::buildVersion;
using testing::copyThroughSql;
namespace fs = std::filesystem;

std::vector<std::string> columnsOf(db::Database& d, const std::string& table) {
  std::vector<std::string> out;
  auto st = d.prepare("SELECT name FROM pragma_table_info(?)");
  st.bindAll(table);
  while (st.step()) out.push_back(st.columnText(0));
  return out;
}

// Names of the file's tables, sorted by name; the LIKE filter leaves out SQLite's own tables such
// as sqlite_sequence.
std::vector<std::string> tablesOf(db::Database& d) {
  std::vector<std::string> out;
  auto st = d.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  while (st.step()) out.push_back(st.columnText(0));
  return out;
}

// Takes the vector by value, so the caller's list keeps its order; it lets order-insensitive
// comparisons use EXPECT_EQ.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Columns are compared as sorted lists because an upgraded file appends added columns after the
// existing ones, so stored order differs from declaration order.
void expectCurrentSchema(AppDatabase& d) {
  EXPECT_EQ(tablesOf(d), sorted(AppDatabase::allTableNames()));
  for (const auto* t : AppDatabase::allTables()) {
    std::vector<std::string> want;
    for (std::size_t i = 0; i < t->columnCount(); ++i) want.push_back(t->columnInfo(i).name);
    EXPECT_EQ(sorted(columnsOf(d, t->name)), sorted(want)) << t->name;
  }
  // 10 is the version a current file stores; NewerFileKeepsItsVersion shows that a higher stored
  // value is left alone.
  EXPECT_EQ(d.queryInt("PRAGMA user_version"), 10);
  EXPECT_EQ(d.queryInt("PRAGMA foreign_keys"), 1);
  // No reference points nowhere, also where a fixture's session named a snapshot that is gone.
  auto fk = d.prepare("SELECT \"table\", rowid, parent FROM pragma_foreign_key_check");
  // Each dangling reference is its own non-fatal failure, so every broken row shows in the output
  // instead of only the first.
  while (fk.step())
    ADD_FAILURE() << "broken reference in " << fk.columnText(0) << " row " << fk.columnInt64(1) << " to "
                  << fk.columnText(2);
}

// Each test gets a fresh temporary directory, and path() is a ledger file inside it; open also
// creates the file when it is absent, as the tests that never build one rely on.
class Migration : public ::testing::Test {
 protected:
  std::string path() const { return (dir / "ledger.sqlite").string(); }
  TempDir dir;
};

// Version 1 is the oldest layout built here, so opening it has to run every step in turn;
// versionBeforeOpen reports the user_version stored before any step ran.
TEST_F(Migration, FromVersion1RunsEveryStep) {
  buildOldFile(path(), 1, true);
  auto d = AppDatabase::open(path());
  EXPECT_EQ(d->versionBeforeOpen(), 1);
  expectCurrentSchema(*d);
  // Added columns stand last in the stored table; rows still read by name.
  const auto cols = columnsOf(*d, "accounts");
  // The last two stored columns must be kind_label followed by group_id, the order in which the
  // steps appended them.
  EXPECT_EQ(std::vector<std::string>(cols.end() - 2, cols.end()), (std::vector<std::string>{"kind_label", "group_id"}));
  const auto acc = db::select<Account>(*d);
  ASSERT_EQ(acc.size(), 1u);
  EXPECT_EQ(acc[0].name, "钱包");
  EXPECT_EQ(acc[0].balanceMinor, 1234);
  // The fixture's account predates kind_label, so the added column holds NULL and reads back as
  // nullopt.
  EXPECT_EQ(acc[0].kindLabel, std::nullopt);
  // asset_records was created whole; no default ledger was added.
  EXPECT_EQ(columnsOf(*d, "asset_records").size(), 8u);
  EXPECT_EQ(db::count<Ledger>(*d), 2);
}

TEST_F(Migration, FromVersion3Or4AddsSurplusAndNoteToExistingRows) {
  // Each version gets its own TempDir, so the two files share nothing; in both, the row's net
  // worth of 100 must survive the added columns.
  for (int v : {3, 4}) {
    TempDir sub;
    const std::string p = (sub / "ledger.sqlite").string();
    buildOldFile(p, v, true);
    auto d = AppDatabase::open(p);
    expectCurrentSchema(*d);
    const auto rows = db::select<AssetRecord>(*d);
    ASSERT_EQ(rows.size(), 1u) << v;
    EXPECT_EQ(rows[0].netWorthMinor, 100);
    // The row that existed before surplus_minor and note were added reads NULL in both, not zero
    // or an empty note.
    EXPECT_EQ(rows[0].surplusMinor, std::nullopt);
    EXPECT_EQ(rows[0].note, std::nullopt);
    const auto cols = columnsOf(*d, "asset_records");
    EXPECT_EQ(std::vector<std::string>(cols.end() - 2, cols.end()),
              (std::vector<std::string>{"surplus_minor", "note"}));
  }
}

// Version 7's advice_sessions is rebuilt rather than altered: a session's ledger comes from its
// snapshot's ledger, and the rows of advice_messages and advice_actions must outlive the table
// swap.
TEST_F(Migration, FromVersion7RebuildsAdviceSessionsAndKeepsTheirChildren) {
  buildOldFile(path(), 7, true);
  auto d = AppDatabase::open(path());
  expectCurrentSchema(*d);
  const auto sessions = db::select<AdviceSession>(*d, "ORDER BY id");
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[0].ledgerId, 9);  // its snapshot's ledger
  EXPECT_EQ(sessions[0].snapshotId, 3);
  EXPECT_EQ(sessions[0].decision, AdviceDecision::adopted);
  EXPECT_EQ(sessions[0].rating, 4);
  EXPECT_EQ(sessions[0].title, std::nullopt);
  EXPECT_EQ(sessions[0].model, "m1");
  // Missing or unset snapshot: the default ledger, and the session is kept; an id of a snapshot
  // that is gone becomes NULL.
  EXPECT_EQ(sessions[1].ledgerId, 5);
  EXPECT_EQ(sessions[1].snapshotId, std::nullopt);
  EXPECT_EQ(sessions[2].snapshotId, std::nullopt);
  EXPECT_EQ(sessions[1].state, AdviceState::failed);
  EXPECT_EQ(sessions[2].ledgerId, 5);
  EXPECT_EQ(sessions[2].decision, AdviceDecision::dismissed);
  // Foreign keys were off during the rebuild: nothing cascaded away.
  EXPECT_EQ(db::count<AdviceMessage>(*d), 3);
  EXPECT_EQ(db::count<AdviceAction>(*d), 2);
  // edited_at is added to advice_messages by a step (InterruptedUpgradeOpensCleanly adds it by
  // hand), so a message from before reads NULL there.
  EXPECT_EQ(db::selectOne<AdviceMessage>(*d, "WHERE id = 1")->editedAt, std::nullopt);
  // The rebuilt table has the current layout, and cascades work again.
  std::string want = db::tableOf<AdviceSession>().createSql();
  // sqlite_master stores the statement without IF NOT EXISTS, so createSql's longer prefix is
  // swapped for plain CREATE TABLE before the exact text comparison.
  want = "CREATE TABLE" + want.substr(std::string("CREATE TABLE IF NOT EXISTS").size());
  want.pop_back();  // the stored text has no ";"
  EXPECT_EQ(d->queryText("SELECT sql FROM sqlite_master WHERE name = 'advice_sessions'"), want);
  // Deleting session 1 takes two of the three messages and one of the two actions with it, which
  // shows the rebuilt table's cascades are live.
  d->run("DELETE FROM advice_sessions WHERE id = 1");
  EXPECT_EQ(db::count<AdviceMessage>(*d), 1);
  EXPECT_EQ(db::count<AdviceAction>(*d), 1);
}

// With is_default cleared on every ledger, the session whose ledger cannot come from a snapshot
// falls back to the lowest ledger id; 5 is both the fixture's default and its lowest id.
TEST_F(Migration, RebuiltSessionWithoutDefaultLedgerTakesTheLowestId) {
  buildOldFile(path(), 7, true);
  {
    // The raw connection is scoped so that it closes before open runs the upgrade.
    db::Database raw(path());
    raw.exec("UPDATE ledgers SET is_default = 0");
  }
  auto d = AppDatabase::open(path());
  EXPECT_EQ(db::selectOne<AdviceSession>(*d, "WHERE id = 3")->ledgerId, 5);
}

// With every ledger gone (and accounts and asset_records emptied), open must still create the
// default ledger and give all three sessions to it.
TEST_F(Migration, RebuildWithNoLedgerAtAllStillOpens) {
  buildOldFile(path(), 7, true);
  {
    db::Database raw(path());
    raw.exec("DELETE FROM accounts; DELETE FROM asset_records; DELETE FROM ledgers");
  }
  auto d = AppDatabase::open(path());
  expectCurrentSchema(*d);
  const auto ledgers = db::select<Ledger>(*d);
  ASSERT_EQ(ledgers.size(), 1u);
  EXPECT_EQ(ledgers[0].name, "日常");
  // Session 1's snapshot names a ledger that no longer exists: it goes to the default ledger too.
  EXPECT_EQ(db::count<AdviceSession>(*d, "WHERE ledger_id = ?", ledgers[0].id), 3);
}

// With false, buildOldFile builds version 7 without the advice data; open must still leave both
// advice tables in the current layout, holding no rows.
TEST_F(Migration, FromVersion7WithoutAdviceCreatesBothTablesEmpty) {
  buildOldFile(path(), 7, false);
  auto d = AppDatabase::open(path());
  expectCurrentSchema(*d);
  EXPECT_EQ(db::count<AdviceSession>(*d), 0);
  EXPECT_EQ(db::count<AdviceMessage>(*d), 0);
}

// Each hand-run statement is one the upgrade would run itself, so the steps must accept a column
// already added and a table already there, and keep the three fixture messages.
TEST_F(Migration, InterruptedUpgradeOpensCleanly) {
  // Some steps already ran, but the version was never stored.
  buildOldFile(path(), 1, true);
  {
    db::Database raw(path());
    raw.exec("ALTER TABLE accounts ADD COLUMN \"kind_label\" TEXT NULL");
    // createSql carries IF NOT EXISTS, so when the upgrade reaches the same statement it creates
    // nothing.
    raw.exec(db::tableOf<AssetRecord>().createSql());
    raw.exec(db::tableOf<AccountGroup>().createSql());
    raw.exec("ALTER TABLE advice_messages ADD COLUMN \"edited_at\" INTEGER NULL");
  }
  auto d = AppDatabase::open(path());
  expectCurrentSchema(*d);
  EXPECT_EQ(db::count<AdviceMessage>(*d), 3);
}

// The first open upgrades the file; user_version is then set back to 7 while advice_sessions
// already has its current layout. The second open must see that layout and skip the rebuild, which
// the surviving title 'kept' shows.
TEST_F(Migration, AStoredVersion8FileWithCurrentSessionsIsNotRebuiltAgain) {
  buildOldFile(path(), 7, true);
  AppDatabase::open(path()).reset();
  {
    db::Database raw(path());
    raw.exec("UPDATE advice_sessions SET title = 'kept' WHERE id = 1; PRAGMA user_version = 7");
  }
  auto d = AppDatabase::open(path());
  EXPECT_EQ(db::selectOne<AdviceSession>(*d, "WHERE id = 1")->title, "kept");
}

// A fresh file reopened keeps its schema text, its category count and its one ledger's cleared
// is_default, so open neither reruns steps nor marks a default while a ledger exists.
TEST_F(Migration, ReopeningCurrentFileChangesNothing) {
  std::string schemaBefore;
  int64_t categoriesBefore = 0;
  {
    auto d = AppDatabase::open(path());
    d->run("UPDATE ledgers SET is_default = 0");
    auto st = d->prepare("SELECT group_concat(sql, ';') FROM sqlite_master");
    st.step();
    schemaBefore = st.columnText(0);
    categoriesBefore = db::count<LedgerCategory>(*d);
  }
  auto d = AppDatabase::open(path());
  EXPECT_EQ(d->versionBeforeOpen(), 10);
  EXPECT_EQ(d->queryText("SELECT group_concat(sql, ';') FROM sqlite_master"), schemaBefore);
  EXPECT_EQ(db::count<LedgerCategory>(*d), categoriesBefore);
  EXPECT_EQ(db::count<Ledger>(*d), 1);
  EXPECT_EQ(d->queryInt("SELECT is_default FROM ledgers"), 0);
  EXPECT_EQ(d->queryInt("PRAGMA foreign_keys"), 1);
}

// Deleting the ledgers removes their categories at once (count 0); the next open brings back a
// default ledger with isDefault set and 45 categories.
TEST_F(Migration, DeletingEveryLedgerBringsTheDefaultBack) {
  {
    auto d = AppDatabase::open(path());
    d->run("DELETE FROM ledgers");
    EXPECT_EQ(db::count<LedgerCategory>(*d), 0);
  }
  auto d = AppDatabase::open(path());
  const auto ledgers = db::select<Ledger>(*d);
  ASSERT_EQ(ledgers.size(), 1u);
  EXPECT_EQ(ledgers[0].name, "日常");
  EXPECT_TRUE(ledgers[0].isDefault);
  EXPECT_EQ(db::count<LedgerCategory>(*d, "WHERE ledger_id = ?", ledgers[0].id), 45);
}

// A user_version above 10 is left as stored; open still turns foreign keys on.
TEST_F(Migration, NewerFileKeepsItsVersion) {
  AppDatabase::open(path()).reset();
  {
    db::Database raw(path());
    raw.exec("PRAGMA user_version = 11");
  }
  auto d = AppDatabase::open(path());
  EXPECT_EQ(d->versionBeforeOpen(), 11);
  EXPECT_EQ(d->queryInt("PRAGMA user_version"), 11);
  EXPECT_EQ(d->queryInt("PRAGMA foreign_keys"), 1);
}

// Interrupts the creation of asset_daily in a file (not in memory, where the upgrade is rehearsed).
int interruptAssetDailyInFiles(void* handle) {
  auto* db = static_cast<sqlite3*>(handle);
  const char* file = sqlite3_db_filename(db, "main");
  // An empty or null filename is an in-memory or temporary database, where the upgrade is
  // rehearsed; returning 0 lets it go on.
  if (!file || !*file) return 0;
  // A busy statement whose SQL contains the asset_daily table header is the CREATE running; a
  // nonzero return makes SQLite interrupt it, so that step fails with an error.
  for (sqlite3_stmt* st = sqlite3_next_stmt(db, nullptr); st; st = sqlite3_next_stmt(db, st)) {
    const char* sql = sqlite3_sql(st);
    if (sqlite3_stmt_busy(st) && sql && std::string(sql).find("\"asset_daily\" (") != std::string::npos) return 1;
  }
  return 0;
}
int armRefuseAssetDaily(sqlite3* db, char**, const sqlite3_api_routines*) {
  // The handler is set on every connection opened after the auto extension is registered; a period
  // of 1 runs it after each virtual-machine instruction, so it fires while the CREATE executes.
  sqlite3_progress_handler(db, 1, interruptAssetDailyInFiles, db);
  return SQLITE_OK;
}

// Opening version 5 runs the step that creates asset_daily; the rehearsal in memory passes and the
// run on the file is interrupted, so open throws SqliteError.
TEST_F(Migration, FailedOpeningLeavesTheVersionForTheNextTry) {
  buildOldFile(path(), 5, true);
  // A step that fails on the file (after the rehearsal passed) makes the upgrade fail part-way.
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(armRefuseAssetDaily));
  EXPECT_THROW(AppDatabase::open(path()), db::SqliteError);
  // The extension is cancelled before the next connection, so the raw check and the second open
  // run without the interrupt.
  sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(armRefuseAssetDaily));
  {
    db::Database raw(path());
    // The stored version is still 5, so the next open starts again from version 5 and reaches the
    // current schema.
    EXPECT_EQ(raw.queryInt("PRAGMA user_version"), 5);
    EXPECT_EQ(raw.queryInt("SELECT count(*) FROM sqlite_master WHERE name = 'trades'"), 0);  // all steps undone
  }
  auto d = AppDatabase::open(path());
  expectCurrentSchema(*d);
}

// Files of earlier versions made in other ways: their schema is read as text, and only our own
// statements are run (in memory, on the layouts we know) to see what our steps make of them. An
// object we do not know, whatever its statement would do if run, leaves the file readable and
// unwritten, saying what it is.
struct UnknownObject {
  // Label shown through SCOPED_TRACE.
  const char* name;
  // Version of the file built before sql runs on it.
  int version;
  const char* sql;  // run on the file by hand
  // Text passed to differentSchemaText to form the expected write refusal.
  const char* difference;
};

// The cases are an FTS5 table, a virtual table written into sqlite_master under writable_schema
// (so its missing module is never called), and an index named asset_daily, a name a step after
// version 5 gives a table.
const UnknownObject kUnknownObjects[] = {
    {"full-text table", 9, "CREATE VIRTUAL TABLE notes_search USING fts5(title, body);", "多了虚拟表 notes_search"},
    {"virtual table of a module we lack", 9,
     "PRAGMA writable_schema = ON; INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES "
     "('table', 'elsewhere', 'elsewhere', 0, 'CREATE VIRTUAL TABLE elsewhere USING nosuchmodule(a)');",
     "多了虚拟表 elsewhere"},
    {"index named as a table a step creates", 5, "CREATE INDEX asset_daily ON ledgers (name);", "多了索引 asset_daily"},
};

// Opens read-only, so taking the snapshot cannot change the file; joins each object's type, name
// and sql with the stored user_version, or -1 when none is read.
std::string schemaAndVersion(const std::string& file) {
  db::Database raw(file, SQLITE_OPEN_READONLY);
  return raw.queryText("SELECT group_concat(type || name || sql, ';') FROM sqlite_master").value_or("") + "|" +
         std::to_string(raw.queryInt("PRAGMA user_version").value_or(-1));
}

// For each object, the opened database refuses writes with that object's difference, reports the
// stored version and still answers reads; a second connection made through connect gives the same
// refusal.
TEST_F(Migration, AnEarlierVersionWithAnObjectWeDoNotKnowOpensForReadingOnly) {
  for (const UnknownObject& c : kUnknownObjects) {
    SCOPED_TRACE(c.name);
    TempDir here;
    const std::string file = (here / "ledger.sqlite").string();
    buildVersion(file, c.version);
    {
      db::Database raw(file);
      raw.exec(c.sql);
    }
    const std::string before = schemaAndVersion(file);
    {
      auto d = AppDatabase::open(file);
      EXPECT_EQ(d->writeRefusal(), differentSchemaText(c.difference));
      EXPECT_EQ(d->versionBeforeOpen(), c.version);
      EXPECT_GE(db::count<Ledger>(*d), 1);  // reads work
      EXPECT_EQ(AppDatabase::connect(file)->writeRefusal(), differentSchemaText(c.difference));
    }
    EXPECT_EQ(schemaAndVersion(file), before);
  }
}

// copyThroughSql leaves user_version at 0, so open must tell the version from the tables alone.
// Rows are checked for versions up to 7, and asset_records only from 3 on. The closing INSERT
// shows the file can be written.
TEST_F(Migration, ACopyThatLostItsVersionIsUpgradedLikeTheVersionItsTablesShow) {
  for (int version : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
    SCOPED_TRACE("tables of version " + std::to_string(version));
    TempDir here;
    const std::string old = (here / "old.sqlite").string(), copy = (here / "ledger.sqlite").string();
    buildVersion(old, version);
    copyThroughSql(old, copy);
    // The copy must really lack a stored version, or detection from the tables would not be
    // exercised.
    ASSERT_EQ(db::Database(copy).queryInt("PRAGMA user_version"), 0);
    auto d = AppDatabase::open(copy);
    EXPECT_EQ(d->writeRefusal(), std::nullopt);
    expectCurrentSchema(*d);
    if (version <= 7) {
      // The rows came along, and the upgrade did what it does on the original.
      EXPECT_EQ(db::count<Ledger>(*d), 2);
      EXPECT_EQ(db::selectOne<Account>(*d, "WHERE id = 1")->balanceMinor, 1234);
      EXPECT_EQ(db::selectOne<AdviceSession>(*d, "WHERE id = 1")->ledgerId, 9);
      EXPECT_EQ(db::count<AdviceMessage>(*d), 3);
      if (version >= 3) {
        EXPECT_EQ(db::selectOne<AssetRecord>(*d, "")->netWorthMinor, 100);
      }
    }
    d->run("INSERT INTO investment_memos (ledger_id, occurred_at, kind, body) VALUES ((SELECT min(id) FROM ledgers), "
           "0, 'mindset', 'x')");
  }
}

// A version-7 file with an extra ledgers column, copied without its version, matches no known
// layout; open refuses writes, names the column, and changes neither schema nor version.
TEST_F(Migration, ACopyWithoutVersionThatMatchesNoLayoutOfOursIsOnlyRead) {
  const std::string old = (dir / "old.sqlite").string();
  buildOldFile(old, 7, true);
  {
    db::Database raw(old);
    raw.exec("ALTER TABLE ledgers ADD COLUMN colour TEXT");
  }
  copyThroughSql(old, path());
  const std::string before = schemaAndVersion(path());
  {
    auto d = AppDatabase::open(path());
    EXPECT_EQ(d->writeRefusal(), differentSchemaText("表 ledgers 多了列 colour"));
  }
  EXPECT_EQ(schemaAndVersion(path()), before);
}

// Kills the process that opens an old file right after the upgrade's commit (the first COMMIT
// statement of the opening has finished): the file then holds the new schema and says so.
int killAfterFirstCommit(unsigned, void*, void* stmt, void*) {
  // SQLITE_TRACE_PROFILE reports a statement once it has finished, so the kill lands after the
  // first COMMIT is done and before any later statement of the opening.
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
  if (sql && std::string(sql) == "COMMIT") ::kill(::getpid(), SIGKILL);
  return 0;
}
int armKillAfterCommit(sqlite3* db, char**, const sqlite3_api_routines*) {
  // Registered on every connection the auto extension sees, so whichever connection open uses for
  // its commit carries it.
  sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, killAfterFirstCommit, nullptr);
  return SQLITE_OK;
}

TEST_F(Migration, AnUpgradeKilledRightAfterItsCommitHasStoredItsVersion) {
  // Version 0 builds nothing, so open creates the file; files of versions 1 and 7 are switched to
  // WAL first, so the committed upgrade has to be read back from the write-ahead log after the
  // kill.
  for (int version : {0, 1, 7}) {
    SCOPED_TRACE("from version " + std::to_string(version));
    TempDir here;
    const std::string file = (here / "ledger.sqlite").string();
    if (version > 0) {
      buildOldFile(file, version, true);
      db::Database(file).exec("PRAGMA journal_mode=WAL");
    }
    // The child installs the extension and opens; SIGKILL ends it with no destructors or exit
    // handlers. _exit(0) is reached only if no COMMIT ran, and the parent's WIFSIGNALED check then
    // fails.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      sqlite3_auto_extension(reinterpret_cast<void (*)()>(armKillAfterCommit));
      try {
        AppDatabase::open(file);
      } catch (...) {
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    {
      db::Database raw(file);
      // The killed opening had already stored version 10 and created investment_memos in its
      // commit; a normal open afterwards finds the current schema.
      EXPECT_EQ(raw.queryInt("PRAGMA user_version"), 10);
      EXPECT_EQ(raw.queryInt("SELECT count(*) FROM sqlite_master WHERE name = 'investment_memos'"), 1);
    }
    auto d = AppDatabase::open(file);
    expectCurrentSchema(*d);
    EXPECT_GE(db::count<Ledger>(*d), 1);
  }
}

// Opening a ledger file this user may not write says so at once, naming the file, instead of
// failing at the first save.
TEST_F(Migration, AReadOnlyLedgerFileIsRefusedAtOnce) {
  // The file is created and made read-only for everyone while its directory keeps all permissions,
  // so only the file itself forbids writing.
  AppDatabase::open(path()).reset();
  fs::permissions(path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir.path(), fs::perms::all);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    // The superuser writes any file; an ordinary user is what a read-only file stops.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(4);
    // The pipe carries back "opened" if open succeeds, the StateError text, or any other
    // exception's text prefixed with "other: ".
    std::string out = "opened";
    try {
      AppDatabase::open(path());
    } catch (const StateError& e) {
      out = e.what();
    } catch (const std::exception& e) {
      out = std::string("other: ") + e.what();
    }
    (void)!::write(pipeFds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string got;
  char buf[512];
  // The parent closed its write end first, so reading stops at end of file once the child exits.
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child that could not drop root skips the test instead of failing it.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 4) GTEST_SKIP() << "cannot drop to an ordinary user here";
  EXPECT_EQ(got, "账本文件是只读的，无法保存任何修改：" + path() +
                     "。请去掉它的只读属性（或改用有写入权限的账户）后再打开。");
  fs::permissions(path(), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace vellumar
