#pragma once
// The ledger database of the process: one AppDatabase over one connection to ledger.sqlite.
//
// Usage:
//   auto db = AppDatabase::open(path);   // set-up, create/upgrade to version 10, foreign keys on,
//                                        // default ledger "日常" when there is no ledger
//   db->transaction([&] {                // AppDatabase is a db::Database: exec/prepare/run/subscribe...
//     db::insert(*db, TransactionsCompanion()...);
//     db->applyBalanceDeltas({{accountId, -1250}});
//   });
//   AppDatabase::allTables()             // the 21 table descriptions in schema order
//   db->markAllTablesChanged();          // after another process wrote the file
//
// setAccountBalance / applyBalanceDeltas are the only way to change an existing account's
// balance. They open no transaction of their own: call them inside the caller's transaction.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/db/sqlite.h"
#include "core/db/table.h"
#include "core/db/tables/all.h"

namespace vellumar {

// (account id, delta in hundredths), applied in this order.
using BalanceDeltas = std::vector<std::pair<int64_t, int64_t>>;

class AppDatabase : public db::Database {
 public:
  static constexpr int kSchemaVersion = 10;

  // Opens (creating when missing) the file and runs the whole opening sequence. Throws on failure;
  // the stored version is then left as it was, so the next opening runs the same steps again.
  // A file of a newer schema version is opened for reading only: no step runs, nothing is written,
  // and every write fails with StateError(newerVersionText) (db::Database::refuseWrites).
  static std::unique_ptr<AppDatabase> open(const std::string& path);
  // A further connection to a ledger file that open() has already prepared (a worker thread's):
  // the connection set-up and foreign keys on, no migrations, no default ledger. Its change sets
  // name the same tables as the first connection's.
  static std::unique_ptr<AppDatabase> connect(const std::string& path);

  // The connection set-up every raw SQLite connection of the system gets: busy time-out 5000 ms,
  // then the write-ahead log. Never fails; a failing pragma is ignored (and skips the next one).
  static void setupSqlite(sqlite3* connection);

  // The 21 tables in schema order (creation order of a new file).
  static const std::vector<const db::TableInfo*>& allTables();
  static std::vector<std::string> allTableNames();

  // The user version the file had before this opening (0 for a new file).
  int versionBeforeOpen() const { return versionBeforeOpen_; }

  // The words for a ledger written by a newer version of the program: such a file is opened for
  // reading only (writeRefusal() holds these words, and every write fails with them).
  static std::string newerVersionText(int64_t version);

  // Sets balance_minor and updated_at (now) and upserts this month's balance_history row.
  void setAccountBalance(int64_t accountId, int64_t balanceMinor);
  // For each entry in order: reads the account (skips a missing one), writes balance + delta
  // through setAccountBalance. Zero deltas are written too. A sum outside int64, or one that takes
  // a balance further past kMaxAmountMinor, throws ArgumentError "金额超出范围" (the caller's
  // transaction then writes nothing).
  void applyBalanceDeltas(const BalanceDeltas& deltas);

 private:
  explicit AppDatabase(const std::string& path);
  void runOpening();
  void createAll();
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
