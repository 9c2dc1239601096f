#pragma once
// SQL functions whose cost one call sets, bounded on the agent's read-only connection.
//
// SQLite runs a function call to its end before a statement's time limit can stop it, and some
// calls run for long on arguments the value limit allows: printf('%.*c', 2147483647, 'a') spends
// 18 s and then answers NULL, trim(x, y) compares every character of x with every one of y, and
// replace or instr near the value limit take about a second each, so a row of many of them holds
// the server far past its limit. On the connection this is installed on:
//   - printf and format refuse widths and precisions that together pass the value limit (the
//     result would pass it, or the call would spend its time on filler), and a result SQLite gives
//     up on is an SQLITE_TOOBIG error saying so, never a NULL;
//   - trim, ltrim and rtrim with a set of characters take time linear in their text;
//   - like and glob answer as SQLite's own, but check the time inside the comparison, which
//     otherwise runs for up to a second on a long text whatever the limit (their pattern length
//     stays bounded by SQLITE_LIMIT_LIKE_PATTERN_LENGTH, refused in words past it);
//   - replace, instr and the five above start no call once the statement's time is up
//     (SQLITE_INTERRUPT).
// The built-in printf, replace and instr still do the work, on a private in-memory connection, so
// what they answer is SQLite's own answer.
//
//   BoundedFunctions functions;
//   functions.install(db, &deadline);      // after sqlite3_open_v2
//   functions.setValueLimit(512 * 1024);   // with sqlite3_limit(db, SQLITE_LIMIT_LENGTH, ...)
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace vellumar::mcp {

class BoundedFunctions {
 public:
  using Clock = std::chrono::steady_clock;

  BoundedFunctions() = default;
  ~BoundedFunctions();
  BoundedFunctions(const BoundedFunctions&) = delete;
  BoundedFunctions& operator=(const BoundedFunctions&) = delete;

  // Registers the functions on `db`, whose running statement must end by *deadline. Throws
  // db::SqliteError when a registration fails.
  void install(sqlite3* db, const Clock::time_point* deadline);
  // The longest text or blob a call may give (the connection's SQLITE_LIMIT_LENGTH).
  void setValueLimit(int bytes);
  int valueLimit() const { return valueLimit_; }

  // What SQLite's printf spends on filler for this format and these arguments: its widths, and
  // the precisions that make work (those of %c and the numbers; a string's precision only cuts),
  // read as SQLite reads them. Public for its tests.
  static uint64_t printfWork(const unsigned char* format, sqlite3_value** args, int count);

  // One registered function: which one, and the object that serves it.
  struct Entry {
    BoundedFunctions* self = nullptr;
    int kind = 0;
  };

 private:
  friend struct BoundedCalls;
  bool timeIsUp() const;
  // Runs SQLite's own function `name` with the arguments on the private connection and makes its
  // result (or error) the result of `ctx`; with nullIsTooBig a NULL answer is the TOOBIG error.
  void runBuiltin(sqlite3_context* ctx, const char* name, int count, sqlite3_value** args, bool nullIsTooBig);
  sqlite3_stmt* statementFor(const char* name, int count);

  const Clock::time_point* deadline_ = nullptr;
  int valueLimit_ = 512 * 1024;
  sqlite3* builtins_ = nullptr;                           // the private in-memory connection
  std::map<std::pair<std::string, int>, sqlite3_stmt*> statements_;  // "SELECT name(?1, ...)" by arity
  Entry entries_[10];  // one per function, in the order they are registered
};

}  // namespace vellumar::mcp
