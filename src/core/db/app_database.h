#pragma once
// The ledger database of the process: one AppDatabase over one connection to ledger.sqlite.
//
// Usage:
//   auto db = AppDatabase::open(path);   // set-up, create/upgrade to version 10, foreign keys on,
//                                        // default ledger "日常" when there is no ledger
//   db->transaction([&] {                // AppDatabase is a db::Database: exec/prepare/run/subscribe...
//     db::insert(*db, TransactionsCompanion()...);
//     db->balances().applyDeltas({{accountId, -1250}});
//   });
//   AppDatabase::allTables()             // the 21 table descriptions in schema order
//   db->markAllTablesChanged();          // after another process wrote the file
//
// The balance rules live beside the connection, in Balances (core/db/balances.h): the only way to
// change an existing account's balance, inside the caller's transaction.
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/db/balances.h"
#include "core/db/sqlite.h"
#include "core/db/table.h"
#include "core/db/tables/all.h"

namespace vellumar {

namespace db {
struct SchemaShape;
}

class AppDatabase : public db::Database {
 public:
  static constexpr int kSchemaVersion = 10;

  // Opens (creating when missing) the file and runs the whole opening sequence. Throws on failure;
  // the stored version is then left as it was, so the next opening runs the same steps again.
  // A file of a newer schema version is opened for reading only: no step runs, nothing is written,
  // and every write fails with StateError(newerVersionText) (db::Database::refuseWrites); nor is
  // it switched to the write-ahead log: its bytes stay as they were. No ledger is made where a
  // restore is staged (restorePending) and none is there: StateError(unfinishedRestoreText).
  static std::unique_ptr<AppDatabase> open(const std::string& path);
  // A further connection to a ledger file that open() has already prepared (a worker thread's):
  // the connection set-up and foreign keys on, no migrations, no default ledger. Its change sets
  // name the same tables as the first connection's.
  static std::unique_ptr<AppDatabase> connect(const std::string& path);

  // The connection set-up every raw SQLite connection of the system gets: busy time-out 5000 ms,
  // then the write-ahead log. Never fails; a failing pragma is ignored (and skips the next one).
  // open() and connect() ask for the log only on a file they may write.
  static void setupSqlite(sqlite3* connection);

  // The 21 tables in schema order (creation order of a new file).
  static const std::vector<const db::TableInfo*>& allTables();
  // Their names, in the same order, without building the descriptions.
  static std::vector<std::string> allTableNames();
  // Which child tables a delete of a parent's row reaches through ON DELETE CASCADE / SET NULL.
  static const std::map<std::string, std::vector<std::string>>& deleteReach();

  // The user version the file had before this opening (0 for a new file).
  int versionBeforeOpen() const { return versionBeforeOpen_; }

  // The words for a ledger written by a newer version of the program: such a file is opened for
  // reading only (writeRefusal() holds these words, and every write fails with them).
  static std::string newerVersionText(int64_t version);
  // The words when a restore staged beside the ledger at path waits for the window's start and
  // the ledger is not there: nothing of ours makes one in its place meanwhile.
  static std::string unfinishedRestoreText(const std::string& path);

  // The schema our steps make of an earlier version's tables: `layouts` (our own CREATE statements
  // of the layouts a file holds) are built in memory and upgraded from `version` (0: a file that
  // lost its version number). Throws when a step fails on them.
  static db::SchemaShape rehearseUpgrade(const std::vector<std::string>& layouts, int version);

  // The balance rules on this connection.
  Balances balances() { return Balances(*this); }
  // Balances::set and Balances::applyDeltas, under the names the repositories call them by.
  void setAccountBalance(int64_t accountId, int64_t balanceMinor) { balances().set(accountId, balanceMinor); }
  void applyBalanceDeltas(const BalanceDeltas& deltas) { balances().applyDeltas(deltas); }

 private:
  explicit AppDatabase(const std::string& path);
  void runOpening();
  void createAll();
  void migrateFrom(int version);
  void upgradeFrom(int version);
  void adviceStep();
  void ensureDefaultLedger();
  bool tableExists(const std::string& table);
  bool columnExists(const std::string& table, const std::string& column);
  void createTable(const db::TableInfo& table);
  void addColumnIfMissing(const db::TableInfo& table, const std::string& column);

  int versionBeforeOpen_ = 0;
};

// Writes the default expense and income trees (45 rows) for the ledger, in one transaction
// (nested into the caller's when there is one).
void seedDefaultCategories(db::Database& db, int64_t ledgerId);

}  // namespace vellumar
