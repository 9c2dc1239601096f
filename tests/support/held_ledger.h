#pragma once
// Another program holding the ledger's write lock, as the sqlite3 shell does after
// "BEGIN IMMEDIATE;": a second plain connection to the same file, without our set-up, that lets
// the lock go when the test says (or when it goes).
//
//   testing::HeldLedger lock(path);   // every write of the window now waits (up to its busy time-out)
//   ...
//   lock.release();                  // "COMMIT;" in the shell
#include <string>

#include "core/db/sqlite.h"

namespace vellumar::testing {

class HeldLedger {
 public:
  explicit HeldLedger(const std::string& path) : db_(path) { db_.exec("BEGIN IMMEDIATE"); }
  HeldLedger(const HeldLedger&) = delete;
  HeldLedger& operator=(const HeldLedger&) = delete;
  ~HeldLedger() { release(); }
  void release() {
    if (held_) db_.exec("COMMIT");
    held_ = false;
  }

 private:
  db::Database db_;
  bool held_ = true;
};

}  // namespace vellumar::testing
