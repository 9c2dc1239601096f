#pragma once
// A thin wrapper over one SQLite connection, with transactions and change notification.
//
// Usage:
//   db::Database db("/path/ledger.sqlite");            // opens (creates) the file
//   db.exec("CREATE TABLE ...; INSERT ...");            // one or more statements, no results
//   int64_t n = db.run("UPDATE t SET a = ? WHERE id = ?", 5, id);   // returns changes()
//   auto st = db.prepare("SELECT id, name FROM t WHERE x = ?");
//   st.bindAll(42);                                     // or st.bind(1, 42)
//   while (st.step()) { st.columnInt64(0); st.columnText(1); st.columnOptText(1); }
//   std::optional<int64_t> c = db.queryInt("SELECT count(*) FROM t");
//
// Errors: every failing SQLite call throws db::SqliteError (what() = SQLite's message, code()).
//
// Transactions: the outermost is "BEGIN IMMEDIATE", nested ones are savepoints, so repository
// methods compose inside a caller's transaction. Anything not committed rolls back.
//   { db::Transaction tx(db); ...; tx.commit(); }
//   db.transaction([&] { ... });                        // commits when the lambda returns normally
//
// Change notification: after the outermost commit (or after a statement that commits by itself)
// every subscriber gets a ChangeSet with the names of the tables written. Cascaded deletes and
// SET NULL actions, DELETE without WHERE and explicit marks are included. A rolled-back write
// notifies nobody. Writes made through the raw handle with sqlite3_exec are not seen: go through
// this class, or call markTablesChanged afterwards.
//   db::Subscription sub = db.subscribe([](const db::ChangeSet& cs) { if (cs.touches({"accounts"})) ...; });
//   db.markTablesChanged({"accounts"});  db.markAllTablesChanged();
// A subscription ends when its Subscription object is destroyed (or reset()).
//
// One connection belongs to one thread at a time; a worker thread opens its own Database.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/utils/date_time.h"

namespace vellumar::db {

class Database;

// An error reported by SQLite; what() is SQLite's own message text (for standard error: the user
// reads errorText of it, core/error_text.h).
class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& message, int systemErrno = 0, std::string file = {})
      : std::runtime_error(message), code_(code), systemErrno_(systemErrno), file_(std::move(file)) {}
  // The extended result code (e.g. SQLITE_CONSTRAINT_FOREIGNKEY); primary code is code() & 0xff.
  int code() const { return code_; }
  int primaryCode() const { return code_ & 0xff; }
  // The error number of the failed system call behind an I/O failure (ENOSPC for a full disk), or 0.
  int systemErrno() const { return systemErrno_; }
  // The file the failure concerns: the database, or the target of a copy (setFile).
  const std::string& file() const { return file_; }
  void setFile(std::string file) { file_ = std::move(file); }

 private:
  int code_;
  int systemErrno_;
  std::string file_;
};

// The error SQLite reports on a connection after a call failed with rc (the connection may be null).
SqliteError errorOf(sqlite3* db, int rc);

// Every connection of the program gets this: triggers and views never run. The schema has none;
// one added to a file by hand would otherwise run on our own writes (or reads).
void turnOffTriggersAndViews(sqlite3* db);

// A value as bound or read: NULL, integer or text.
using Value = std::variant<std::monostate, int64_t, std::string>;

// The set of tables written by one committed transaction (or one self-committing statement).
struct ChangeSet {
  std::set<std::string> tables;

  bool touches(std::string_view table) const { return tables.count(std::string(table)) > 0; }
  bool touchesAny(const std::vector<std::string>& names) const {
    for (const auto& n : names)
      if (tables.count(n)) return true;
    return false;
  }
  bool touchesAny(std::initializer_list<std::string_view> names) const {
    for (auto n : names)
      if (tables.count(std::string(n))) return true;
    return false;
  }
};

// Keeps a listener registered while alive. Movable; reset() ends it early.
class Subscription {
 public:
  Subscription() = default;
  Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& o) noexcept : cancel_(std::move(o.cancel_)) { o.cancel_ = nullptr; }
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      reset();
      cancel_ = std::move(o.cancel_);
      o.cancel_ = nullptr;
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }
  void reset() {
    if (cancel_) {
      auto c = std::move(cancel_);
      cancel_ = nullptr;
      c();
    }
  }
  bool active() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

// A list of listeners that may be changed while it is being called.
template <class... Args>
class ListenerList {
 public:
  using Fn = std::function<void(Args...)>;
  Subscription add(Fn fn) {
    auto id = state_->next++;
    state_->items.emplace(id, std::make_shared<Fn>(std::move(fn)));
    std::weak_ptr<State> weak = state_;
    return Subscription([weak, id] {
      if (auto s = weak.lock()) s->items.erase(id);
    });
  }
  // Adds fn and calls it at once with the given arguments: a watcher's "current value now, every
  // new value later".
  Subscription addAndCall(Fn fn, Args... args) {
    Fn first = fn;
    auto sub = add(std::move(fn));
    first(args...);
    return sub;
  }
  // Calls every listener registered when the call starts and still registered when its turn comes.
  void call(Args... args) const {
    std::vector<std::pair<uint64_t, std::weak_ptr<Fn>>> snapshot;
    for (const auto& [id, fn] : state_->items) snapshot.emplace_back(id, fn);
    for (const auto& [id, weak] : snapshot) {
      if (!state_->items.count(id)) continue;
      if (auto fn = weak.lock()) (*fn)(args...);
    }
  }
  bool empty() const { return state_->items.empty(); }
  std::size_t size() const { return state_->items.size(); }

 private:
  struct State {
    uint64_t next = 1;
    std::map<uint64_t, std::shared_ptr<Fn>> items;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// One prepared statement. Move-only; finalized on destruction.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binding; indices start at 1.
  Statement& bind(int index, int64_t v);
  Statement& bind(int index, int v) { return bind(index, static_cast<int64_t>(v)); }
  Statement& bind(int index, bool v) { return bind(index, static_cast<int64_t>(v ? 1 : 0)); }
  Statement& bind(int index, std::string_view v);
  Statement& bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
  Statement& bind(int index, const char* v) { return v ? bind(index, std::string_view(v)) : bindNull(index); }
  Statement& bind(int index, std::nullptr_t) { return bindNull(index); }
  Statement& bind(int index, std::nullopt_t) { return bindNull(index); }
  // Date-times bind as whole seconds since the epoch (the instant rounded down).
  Statement& bind(int index, const DateTime& v) { return bind(index, v.seconds()); }
  Statement& bind(int index, const Value& v);
  template <class T>
  Statement& bind(int index, const std::optional<T>& v) {
    return v ? bind(index, *v) : bindNull(index);
  }
  Statement& bindNull(int index);
  // Binds the arguments to parameters first, first + 1, ...
  template <class... A>
  Statement& bindAll(A&&... args) {
    return bindFrom(1, std::forward<A>(args)...);
  }
  template <class... A>
  Statement& bindFrom(int first, A&&... args) {
    int i = first;
    (bind(i++, std::forward<A>(args)), ...);
    return *this;
  }
  Statement& clearBindings();

  // Runs one step: true when a result row is available, false when done. Throws SqliteError.
  bool step();
  // Runs to completion, discarding rows.
  void run();
  Statement& reset();

  int columnCount() const;
  std::string columnName(int i) const;
  std::vector<std::string> columnNames() const;
  // Index of the result column with this name, or -1.
  int columnIndex(std::string_view name) const;
  bool columnIsNull(int i) const;
  int64_t columnInt64(int i) const;
  std::string columnText(int i) const;
  std::optional<int64_t> columnOptInt64(int i) const;
  std::optional<std::string> columnOptText(int i) const;
  Value columnValue(int i) const;

  sqlite3_stmt* handle() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }
  std::string sql() const;

 private:
  friend class Database;
  Statement(Database* db, sqlite3_stmt* stmt, std::vector<std::string> deleteTargets)
      : db_(db), stmt_(stmt), deleteTargets_(std::move(deleteTargets)) {}
  void check(int rc) const;

  Database* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::vector<std::string> deleteTargets_;  // tables this statement deletes from (incl. truncation)
};

class Database {
 public:
  using Listener = std::function<void(const ChangeSet&)>;

  // Opens (creating when missing) the file; ":memory:" works too.
  explicit Database(const std::string& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  virtual ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }

  // Runs one or more statements separated by ";", discarding any rows.
  void exec(std::string_view sql);
  Statement prepare(std::string_view sql);
  // Prepares, binds the arguments, runs to completion; returns changes().
  template <class... A>
  int64_t run(std::string_view sql, A&&... args) {
    auto st = prepare(sql);
    st.bindAll(std::forward<A>(args)...);
    st.run();
    return changes();
  }
  // First column of the first row, or nothing when there is no row or it is NULL.
  template <class... A>
  std::optional<int64_t> queryInt(std::string_view sql, A&&... args) {
    auto st = prepare(sql);
    st.bindAll(std::forward<A>(args)...);
    if (!st.step()) return std::nullopt;
    return st.columnOptInt64(0);
  }
  template <class... A>
  std::optional<std::string> queryText(std::string_view sql, A&&... args) {
    auto st = prepare(sql);
    st.bindAll(std::forward<A>(args)...);
    if (!st.step()) return std::nullopt;
    return st.columnOptText(0);
  }

  int64_t lastInsertRowId() const;
  int64_t changes() const;
  // Gives back the cache pages no statement of this connection is using (after a read whose
  // pages the caller now holds as values, and will not read again soon).
  void releaseCache();
  // True while a Transaction object of this connection is open.
  bool inTransaction() const { return depth_ > 0; }
  int transactionDepth() const { return depth_; }

  // Runs fn inside a Transaction and commits when it returns; an exception rolls back and passes on.
  template <class F>
  auto transaction(F&& fn) -> decltype(fn());

  // Change notification (see the header comment).
  Subscription subscribe(Listener listener);
  void markTablesChanged(const std::vector<std::string>& tables);
  void markTablesChanged(std::initializer_list<std::string_view> tables);
  // Marks every table of the schema (the names given to setAllTableNames, else every table of the file).
  void markAllTablesChanged();

  // Refuses every write from now on (SQLite's query_only): a statement that would write fails with
  // a StateError carrying `reason`, so every writer (window, worker, agent tool) says the same.
  void refuseWrites(std::string reason);
  const std::optional<std::string>& writeRefusal() const { return writeRefusal_; }

  // Schema knowledge for the notifications: all table names, and for each table the tables whose
  // rows a delete there reaches through ON DELETE CASCADE / SET NULL.
  void setAllTableNames(std::vector<std::string> names) { allTableNames_ = std::move(names); }
  void setDeleteReach(std::map<std::string, std::vector<std::string>> reach) { deleteReach_ = std::move(reach); }

 private:
  friend class Statement;
  friend class Transaction;
  static void updateHook(void* self, int op, const char* dbName, const char* table, sqlite3_int64 rowid);
  static int authorizer(void* self, int action, const char* a, const char* b, const char* c, const char* d);

  // A finished statement goes back to the idle statements of its text (reset, bindings cleared),
  // so the next prepare of the same text skips compiling it; see prepare().
  void recycle(sqlite3_stmt* stmt, std::vector<std::string> deleteTargets) noexcept;
  struct IdleStatement {
    sqlite3_stmt* stmt;
    std::vector<std::string> deleteTargets;
  };
  std::map<std::string, std::vector<IdleStatement>, std::less<>> idle_;

  void noteWrite(const std::string& table, bool isDelete);
  void afterStatementDone(const std::vector<std::string>& deleteTargets);
  void afterStatementFailed();
  void flushIfIdle();
  void dispatch();
  void begin();
  void commitTop();
  void rollbackTop() noexcept;

  sqlite3* db_ = nullptr;
  std::string path_;
  int depth_ = 0;
  std::set<std::string> pending_;
  std::vector<std::set<std::string>> savedPending_;  // pending_ at each savepoint's start
  std::vector<std::string>* collecting_ = nullptr;   // delete targets of the statement being prepared
  ListenerList<const ChangeSet&> listeners_;
  bool dispatching_ = false;
  std::vector<std::string> allTableNames_;
  std::map<std::string, std::vector<std::string>> deleteReach_;
  std::optional<std::string> writeRefusal_;
};

// RAII transaction: BEGIN IMMEDIATE when outermost, SAVEPOINT when nested. Rolls back unless commit()ed.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();
  void rollback();
  bool open() const { return open_; }

 private:
  Database& db_;
  bool open_ = false;
};

template <class F>
auto Database::transaction(F&& fn) -> decltype(fn()) {
  Transaction tx(*this);
  if constexpr (std::is_void_v<decltype(fn())>) {
    fn();
    tx.commit();
  } else {
    auto result = fn();
    tx.commit();
    return result;
  }
}

}  // namespace vellumar::db
