/*
 * Wraps one SQLite connection: Database opens it and compiles statements, keeping up to four idle
 * compiled copies of each text for reuse, and Statement binds, steps and reads one of them,
 * handing it back when destroyed. Writes are gathered as table names in pending_: the update hook
 * supplies them, and so do the delete targets the authorizer records while a statement compiles,
 * and deleteReach_ widens a delete to the tables it cascades into. Whenever no Transaction is open
 * and SQLite is in autocommit, the pending names go to every listener as one ChangeSet. Nested
 * transactions are savepoints named by depth, each saving pending_ so that rolling one back
 * restores the names gathered before it.
 */
#include "core/db/sqlite.h"

#include <cstring>
#include <deque>
#include <cstdio>

#include "core/errors.h"
#include "core/storage/regular_file.h"

namespace vellumar::db {

SqliteError errorOf(sqlite3* db, int rc) {
  // With a connection, its extended code and message are used; a zero code falls back to rc.
  // Without one, only rc's generic text is available.
  const int code = db ? sqlite3_extended_errcode(db) : rc;
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
  return SqliteError(code ? code : rc, msg ? msg : "SQLite error", db ? sqlite3_system_errno(db) : 0,
                     file ? file : "");
}

void turnOffTriggersAndViews(sqlite3* db) {
  if (!db) return;
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
}

namespace {

[[noreturn]] void throwFor(sqlite3* db, int rc) { throw errorOf(db, rc); }

bool blank(std::string_view s) {
  for (char c : s)
    if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';')) return false;
  return true;
}

}  // namespace

// ---- Statement -------------------------------------------------------------------------------

Statement::Statement(Statement&& o) noexcept
    : db_(o.db_), stmt_(o.stmt_), deleteTargets_(std::move(o.deleteTargets_)) {
  // A null db_ makes the moved-from destructor skip both recycle and the flush.
  o.stmt_ = nullptr;
  o.db_ = nullptr;
}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    // The statement held before is handed back to its connection first, so it is not lost.
    if (stmt_) db_->recycle(stmt_, std::move(deleteTargets_));
    db_ = o.db_;
    stmt_ = o.stmt_;
    deleteTargets_ = std::move(o.deleteTargets_);
    o.stmt_ = nullptr;
    o.db_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) db_->recycle(stmt_, std::move(deleteTargets_));
  // A write statement abandoned before it reported "done" has still committed on its own.
  if (db_) {
    try {
      // The destructor must not throw, so any failure of the flush is swallowed.
      db_->flushIfIdle();
    } catch (...) {
    }
  }
}

void Statement::check(int rc) const {
  if (rc != SQLITE_OK) throwFor(db_ ? db_->handle() : nullptr, rc);
}

Statement& Statement::bind(int index, int64_t v) {
  check(sqlite3_bind_int64(stmt_, index, v));
  return *this;
}

Statement& Statement::bind(int index, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed text may end as soon as bind
  // returns.
  check(sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, const Value& v) {
  if (std::holds_alternative<int64_t>(v)) return bind(index, std::get<int64_t>(v));
  if (std::holds_alternative<std::string>(v)) return bind(index, std::string_view(std::get<std::string>(v)));
  // std::monostate, the only other alternative, binds NULL.
  return bindNull(index);
}

Statement& Statement::bindNull(int index) {
  check(sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement& Statement::clearBindings() {
  // Sets every parameter to NULL without resetting the statement.
  sqlite3_clear_bindings(stmt_);
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    // SQLITE_DONE is the point where truncation deletes are counted and, outside a transaction,
    // listeners are told.
    if (db_) db_->afterStatementDone(deleteTargets_);
    return false;
  }
  sqlite3* h = db_ ? db_->handle() : nullptr;
  SqliteError err = errorOf(h, rc);
  // The error is captured before the reset, and the reset leaves the statement ready to be stepped
  // again or recycled.
  sqlite3_reset(stmt_);
  // Outside a transaction the failed statement was rolled back by SQLite, so the names it had
  // noted must not notify.
  if (db_) db_->afterStatementFailed();
  // A write on a connection that refuses writes says why, in the words every writer shares.
  if (db_ && db_->writeRefusal_ && err.primaryCode() == SQLITE_READONLY) throw StateError(*db_->writeRefusal_);
  throw err;
}

void Statement::run() {
  while (step()) {
  }
}

Statement& Statement::reset() {
  sqlite3_reset(stmt_);
  return *this;
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

std::string Statement::columnName(int i) const {
  const char* n = sqlite3_column_name(stmt_, i);
  return n ? n : "";
}

std::vector<std::string> Statement::columnNames() const {
  std::vector<std::string> out;
  for (int i = 0; i < columnCount(); ++i) out.push_back(columnName(i));
  return out;
}

int Statement::columnIndex(std::string_view name) const {
  const int n = columnCount();
  for (int i = 0; i < n; ++i) {
    const char* c = sqlite3_column_name(stmt_, i);
    // Names compare exactly, case included; with duplicate names the first column wins.
    if (c && name == c) return i;
  }
  return -1;
}

bool Statement::columnIsNull(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

int64_t Statement::columnInt64(int i) const { return sqlite3_column_int64(stmt_, i); }

std::string Statement::columnText(int i) const {
  // Text is fetched before its byte count, so the count is that of the UTF-8 form. A NULL column
  // gives a null pointer and so an empty string.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  const int n = sqlite3_column_bytes(stmt_, i);
  return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

std::optional<int64_t> Statement::columnOptInt64(int i) const {
  if (columnIsNull(i)) return std::nullopt;
  return columnInt64(i);
}

std::optional<std::string> Statement::columnOptText(int i) const {
  if (columnIsNull(i)) return std::nullopt;
  return columnText(i);
}

Value Statement::columnValue(int i) const {
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_NULL:
      return std::monostate{};
    case SQLITE_INTEGER:
      return columnInt64(i);
    // REAL and BLOB values have no Value alternative and come back as SQLite's text form of them.
    default:
      return columnText(i);
  }
}

std::string Statement::sql() const {
  const char* s = stmt_ ? sqlite3_sql(stmt_) : nullptr;
  return s ? s : "";
}

// ---- Database --------------------------------------------------------------------------------

Database::Database(const std::string& path, int flags) : path_(path) {
  // A FIFO under the ledger's name or a companion's would hold SQLite's open for ever, and a link to
  // a device would take its writes: such a file is refused in words before SQLite sees it.
  if (!path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0) requireDatabaseFiles(path);
  sqlite3* h = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
  // SQLite may hand back a handle even when opening fails; its message is read first, then it is
  // closed, and the error names the path asked for.
  if (rc != SQLITE_OK) {
    SqliteError err = errorOf(h, rc);
    err.setFile(path);
    if (h) sqlite3_close_v2(h);
    throw err;
  }
  db_ = h;
  turnOffTriggersAndViews(db_);
  sqlite3_extended_result_codes(db_, 1);
  // Both hooks carry this, which is why a Database cannot be copied.
  sqlite3_update_hook(db_, &Database::updateHook, this);
  sqlite3_set_authorizer(db_, &Database::authorizer, this);
}

Database::~Database() {
  // Idle statements are finalized before close_v2 so none of them keeps the connection open.
  for (auto& [sql, statements] : idle_)
    for (auto& s : statements) sqlite3_finalize(s.stmt);
  idle_.clear();
  if (db_) {
    // The hooks are removed before closing so no callback reaches an object being destroyed.
    sqlite3_update_hook(db_, nullptr, nullptr);
    sqlite3_set_authorizer(db_, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }
}

void Database::updateHook(void* self, int op, const char*, const char* table, sqlite3_int64) {
  auto* d = static_cast<Database*>(self);
  if (table) d->noteWrite(table, op == SQLITE_DELETE);
}

int Database::authorizer(void* self, int action, const char* a, const char*, const char*, const char*) {
  auto* d = static_cast<Database*>(self);
  // Runs while a statement compiles; only prepare and exec set collecting_. It records tables a
  // DELETE targets, skipping SQLite's own sqlite_ tables, and never refuses anything.
  if (action == SQLITE_DELETE && a && d->collecting_ && std::strncmp(a, "sqlite_", 7) != 0)
    d->collecting_->push_back(a);
  return SQLITE_OK;
}

void Database::noteWrite(const std::string& table, bool isDelete) {
  pending_.insert(table);
  if (!isDelete) return;
  // Breadth-first walk of deleteReach_: with accounts -> [entries] and entries -> [tags], a delete
  // in accounts marks accounts, entries and tags. seen keeps a cycle from looping.
  std::deque<std::string> queue{table};
  std::set<std::string> seen{table};
  while (!queue.empty()) {
    auto t = queue.front();
    queue.pop_front();
    auto it = deleteReach_.find(t);
    if (it == deleteReach_.end()) continue;
    for (const auto& child : it->second) {
      pending_.insert(child);
      if (seen.insert(child).second) queue.push_back(child);
    }
  }
}

void Database::afterStatementDone(const std::vector<std::string>& deleteTargets) {
  // A DELETE that SQLite carries out by truncation reports no rows to the update hook.
  if (!deleteTargets.empty() && sqlite3_changes64(db_) > 0)
    for (const auto& t : deleteTargets) noteWrite(t, true);
  flushIfIdle();
}

void Database::afterStatementFailed() {
  // Inside a Transaction the names stay; rollbackTop decides what to keep.
  if (depth_ == 0 && sqlite3_get_autocommit(db_)) pending_.clear();
}

void Database::flushIfIdle() {
  // Listeners run only once nothing is open: no Transaction and SQLite in autocommit.
  if (depth_ == 0 && !pending_.empty() && sqlite3_get_autocommit(db_)) dispatch();
}

void Database::dispatch() {
  if (dispatching_) return;  // the running loop picks up what listeners write
  dispatching_ = true;
  // Each round takes the whole pending set, so writes a listener makes arrive as a later
  // ChangeSet. The loop stops while a Transaction is open.
  while (!pending_.empty() && depth_ == 0) {
    ChangeSet cs;
    cs.tables.swap(pending_);
    listeners_.call(cs);
  }
  dispatching_ = false;
}

void Database::refuseWrites(std::string reason) {
  exec("PRAGMA query_only = ON");
  writeRefusal_ = std::move(reason);
}

Subscription Database::subscribe(Listener listener) {
  // A failing listener must not stop the others nor undo a committed write.
  return listeners_.add([fn = std::move(listener)](const ChangeSet& cs) {
    try {
      fn(cs);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "change listener failed: %s\n", e.what());
    } catch (...) {
      std::fputs("change listener failed\n", stderr);
    }
  });
}

void Database::markTablesChanged(const std::vector<std::string>& tables) {
  for (const auto& t : tables) pending_.insert(t);
  flushIfIdle();
}

void Database::markTablesChanged(std::initializer_list<std::string_view> tables) {
  for (auto t : tables) pending_.insert(std::string(t));
  flushIfIdle();
}

void Database::markAllTablesChanged() {
  std::vector<std::string> names = allTableNames_;
  // Without setAllTableNames, the table names are read from the file, leaving out SQLite's own
  // tables.
  if (names.empty()) {
    auto st = prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    while (st.step()) names.push_back(st.columnText(0));
  }
  markTablesChanged(names);
}

void Database::exec(std::string_view sql) {
  // One statement is compiled and run before the next is compiled, so a later statement can use a
  // table an earlier one created.
  while (!blank(sql)) {
    std::vector<std::string> targets;
    collecting_ = &targets;
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    collecting_ = nullptr;
    if (rc != SQLITE_OK) throwFor(db_, rc);
    const std::size_t used = tail ? static_cast<std::size_t>(tail - sql.data()) : sql.size();
    sql.remove_prefix(used);
    // Text holding only a comment compiles to no statement and is skipped.
    if (!stmt) continue;
    // This Statement also goes back through recycle, so exec's texts join the idle cache too.
    Statement st(this, stmt, std::move(targets));
    st.run();
  }
}

// Texts whose compiled statements are kept, and how many idle ones of a text: enough for every
// statement the program names, while texts made up at run time (an agent's SQL) cannot grow it.
constexpr std::size_t kMaxCachedTexts = 128;
constexpr std::size_t kMaxIdlePerText = 4;

void Database::recycle(sqlite3_stmt* stmt, std::vector<std::string> deleteTargets) noexcept {
  // A reset ends the statement's read of the file; a reader left open would pin the write-ahead log.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  // The map key is the text as SQLite keeps it for this statement, the same text prepare looks up.
  const char* text = sqlite3_sql(stmt);
  try {
    auto it = text ? idle_.find(std::string_view(text)) : idle_.end();
    // A new text gets an entry only while fewer than 128 are kept.
    if (it == idle_.end() && text && idle_.size() < kMaxCachedTexts) it = idle_.emplace(text, std::vector<IdleStatement>()).first;
    if (it != idle_.end() && it->second.size() < kMaxIdlePerText) {
      it->second.push_back({stmt, std::move(deleteTargets)});
      return;
    }
  } catch (...) {
  }
  // A full entry, a full map, a failed allocation or a statement without text ends here with the
  // statement finalized.
  sqlite3_finalize(stmt);
}

Statement Database::prepare(std::string_view sql) {
  // The text as SQLite keeps it: a statement compiled from it gives it back through sqlite3_sql.
  if (auto it = idle_.find(sql); it != idle_.end() && !it->second.empty()) {
    // The most recently idle copy is reused, and its delete targets travel with it because the
    // authorizer does not run again without compiling.
    IdleStatement s = std::move(it->second.back());
    it->second.pop_back();
    return Statement(this, s.stmt, std::move(s.deleteTargets));
  }
  std::vector<std::string> targets;
  collecting_ = &targets;
  sqlite3_stmt* stmt = nullptr;
  // Only the first statement of the text is compiled; anything after it is ignored.
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                    nullptr);
  collecting_ = nullptr;
  if (rc != SQLITE_OK) throwFor(db_, rc);
  // Empty or comment-only text compiles to no statement.
  if (!stmt) throw SqliteError(SQLITE_MISUSE, "empty statement");
  return Statement(this, stmt, std::move(targets));
}

int64_t Database::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

int64_t Database::changes() const { return sqlite3_changes64(db_); }

void Database::releaseCache() { sqlite3_db_release_memory(db_); }

void Database::begin() {
  // The outermost level takes the write lock at once. A nested level at depth 1 makes vsp_1 and
  // keeps a copy of pending_.
  if (depth_ == 0) {
    exec("BEGIN IMMEDIATE");
  } else {
    exec("SAVEPOINT vsp_" + std::to_string(depth_));
    savedPending_.push_back(pending_);
  }
  ++depth_;
}

void Database::commitTop() {
  // If COMMIT throws, depth_ stays 1 and the Transaction stays open, so its destructor rolls back.
  if (depth_ == 1) {
    exec("COMMIT");
    depth_ = 0;
    savedPending_.clear();
    flushIfIdle();
  } else {
    // begin named the savepoint after the depth before its increment, so depth 2 releases vsp_1.
    // The names stay in pending_ for the outer level.
    exec("RELEASE vsp_" + std::to_string(depth_ - 1));
    savedPending_.pop_back();
    --depth_;
  }
}

void Database::rollbackTop() noexcept {
  if (depth_ <= 0) return;
  if (depth_ == 1) {
    // When autocommit is already back on, SQLite has ended the transaction itself and there is
    // nothing left to roll back.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    depth_ = 0;
    pending_.clear();
    savedPending_.clear();
  } else {
    const std::string name = "vsp_" + std::to_string(depth_ - 1);
    if (!sqlite3_get_autocommit(db_)) {
      // ROLLBACK TO undoes the savepoint's writes and RELEASE removes it; pending_ goes back to
      // what it held when the savepoint began.
      sqlite3_exec(db_, ("ROLLBACK TO " + name).c_str(), nullptr, nullptr, nullptr);
      sqlite3_exec(db_, ("RELEASE " + name).c_str(), nullptr, nullptr, nullptr);
    }
    pending_ = std::move(savedPending_.back());
    savedPending_.pop_back();
    --depth_;
  }
}

// ---- Transaction -----------------------------------------------------------------------------

Transaction::Transaction(Database& db) : db_(db) {
  db_.begin();
  open_ = true;
}

Transaction::~Transaction() {
  // A transaction left without commit, including one whose commit threw, is rolled back here.
  if (open_) rollback();
}

void Transaction::commit() {
  // Committing twice is refused, while a second rollback does nothing.
  if (!open_) throw std::logic_error("transaction already finished");
  db_.commitTop();
  open_ = false;
}

void Transaction::rollback() {
  if (!open_) return;
  // open_ is cleared first, so the destructor never rolls back twice.
  open_ = false;
  db_.rollbackTop();
}

}  // namespace vellumar::db
