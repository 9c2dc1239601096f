// vellumar_bare_sql LEDGER_FILE SQL_FILE: the peer of a whole program that reads a ledger: opens
// the file with bare SQLite, runs each statement of SQL_FILE (one a line, values written in) to
// its end reading every column, and exits. Nothing is built from the rows.
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vellumar_bare_sql LEDGER_FILE SQL_FILE\n");
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 1;
  std::ifstream in(argv[2]);
  std::string sql;
  long long sink = 0;
  while (std::getline(in, sql)) {
    if (sql.empty()) continue;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
      return 1;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0, n = sqlite3_column_count(st); i < n; ++i) {
        if (sqlite3_column_type(st, i) == SQLITE_TEXT) {
          sink += sqlite3_column_bytes(st, i) + sqlite3_column_text(st, i)[0];
        } else {
          sink += sqlite3_column_int64(st, i);
        }
      }
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return sink == 42 ? 3 : 0;  // uses the sum, so no read is optimised away
}
