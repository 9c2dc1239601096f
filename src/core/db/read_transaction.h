#pragma once
// Several reads that see one state of the file and take its read lock once instead of once per
// statement: a deferred BEGIN when no transaction is open, nothing inside one (the outer one
// already holds the read). Only reads belong in it: a write would have to take the write lock
// midway, where another process may hold it; writes go through db::Transaction.
//
//   { db::ReadTransaction read(db); ...several SELECTs... }
#include "core/db/sqlite.h"

namespace vellumar::db {

class ReadTransaction {
 public:
  explicit ReadTransaction(Database& db);
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  Database& db_;
  bool began_ = false;
};

}  // namespace vellumar::db
