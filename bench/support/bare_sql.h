#pragma once
// What the benchmarks' references share: the same SQL on the same kept connection, each statement
// prepared once, every row stepped and every column touched, nothing built; and the best time of a
// few runs.
//
//   bench::BareSql bare(*db);
//   bare.add(TransactionRepository::query(ledgerId, filter));
//   bare.add({"SELECT * FROM \"fx_rates\"", {}});
//   benchmark::DoNotOptimize(bare.run());
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/db/app_database.h"
#include "features/transaction/data/transaction_repository.h"

namespace vellumar::bench {

// The fastest of `runs` calls, in milliseconds.
double bestMillis(const std::function<void()>& fn, int runs = 3);

// Steps `st` to its end reading every column (a text by its bytes, anything else as an integer)
// and gives a sum of what it read, for benchmark::DoNotOptimize.
int64_t readEveryColumn(sqlite3_stmt* st);

class BareSql {
 public:
  explicit BareSql(AppDatabase& db) : db_(db) {}

  // Prepares the statement and binds its values once.
  void add(const TransactionRepository::Query& query);
  // Steps every statement to its end; returns a checksum so nothing is optimised away.
  int64_t run();

 private:
  AppDatabase& db_;
  std::vector<db::Statement> statements_;
};

}  // namespace vellumar::bench
