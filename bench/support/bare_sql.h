#pragma once
// The reference of the read benchmarks: the same SQL on the same kept connection, each statement
// prepared once, every row stepped and every column touched, nothing built.
//
//   bench::BareSql bare(*db);
//   bare.add(TransactionRepository::query(ledgerId, filter));
//   bare.add({"SELECT * FROM \"fx_rates\"", {}});
//   benchmark::DoNotOptimize(bare.run());
#include <cstdint>
#include <vector>

#include "core/db/app_database.h"
#include "features/transaction/data/transaction_repository.h"

namespace vellumar::bench {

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
