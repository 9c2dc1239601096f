#include "support/bare_sql.h"

#include <sqlite3.h>

namespace vellumar::bench {

void BareSql::add(const TransactionRepository::Query& q) {
  auto st = db_.prepare(q.sql);
  int i = 1;
  for (const auto& v : q.args) st.bind(i++, v);
  statements_.push_back(std::move(st));
}

int64_t BareSql::run() {
  int64_t sum = 0;
  for (auto& st : statements_) {
    sqlite3_stmt* s = st.handle();
    const int n = sqlite3_column_count(s);
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int i = 0; i < n; ++i) {
        if (sqlite3_column_type(s, i) == SQLITE_TEXT) {
          sum += sqlite3_column_bytes(s, i) + (sqlite3_column_text(s, i) != nullptr);
        } else {
          sum += sqlite3_column_int64(s, i);
        }
      }
    }
    sqlite3_reset(s);
  }
  return sum;
}

}  // namespace vellumar::bench
