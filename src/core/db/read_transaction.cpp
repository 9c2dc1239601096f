#include "core/db/read_transaction.h"

namespace vellumar::db {

ReadTransaction::ReadTransaction(Database& db) : db_(db) {
  if (db_.inTransaction() || !sqlite3_get_autocommit(db_.handle())) return;
  // Kept compiled by the connection, as every statement of the program's own.
  db_.prepare("BEGIN").run();
  began_ = true;
}

ReadTransaction::~ReadTransaction() {
  if (!began_ || sqlite3_get_autocommit(db_.handle())) return;
  // Nothing was written, so ending it has nothing to fail on; should it fail anyway, the read is
  // let go rather than left open to pin the write-ahead log.
  try {
    db_.prepare("COMMIT").run();
  } catch (...) {
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

}  // namespace vellumar::db
