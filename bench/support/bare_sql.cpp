/*
 * Times a callable and drains prepared SQLite statements, so a measurement covers only stepping
 * and reading. BareSql::add prepares and binds each query once, and run drains each statement
 * through readEveryColumn, then resets it for the next call.
 */
#include "support/bare_sql.h"

#include <algorithm>
#include <chrono>

namespace vellumar::bench {

double bestMillis(const std::function<void()>& fn, int runs) {
  using Clock = std::chrono::steady_clock;
  // Starting at 1e300 means a runs value of zero or less returns 1e300.
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return best;
}

int64_t readEveryColumn(sqlite3_stmt* st) {
  int64_t sink = 0;
  const int n = sqlite3_column_count(st);
  while (sqlite3_step(st) == SQLITE_ROW)
    for (int i = 0; i < n; ++i) {
      if (sqlite3_column_type(st, i) == SQLITE_TEXT) sink += sqlite3_column_bytes(st, i);
      else sink += sqlite3_column_int64(st, i);
    }
  return sink;
}

void BareSql::add(const TransactionRepository::Query& q) {
  auto st = db_.prepare(q.sql);
  int i = 1;
  for (const auto& v : q.args) st.bind(i++, v);
  statements_.push_back(std::move(st));
}

int64_t BareSql::run() {
  int64_t sum = 0;
  for (auto& st : statements_) {
    sum += readEveryColumn(st.handle());
    // A reset keeps the bindings, so the next run steps the same query again.
    sqlite3_reset(st.handle());
  }
  return sum;
}

}  // namespace vellumar::bench
