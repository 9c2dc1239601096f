#include "mcp/data/read_only_sql.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <limits>

#include "core/db/sqlite.h"
#include "core/errors.h"
#include "core/storage/regular_file.h"
#include "mcp/data/raw_rows.h"
#include "mcp/server/json_text.h"

namespace vellumar::mcp {

using Json = nlohmann::ordered_json;

const char* const kSchemaConventions =
    "数据约定：金额单位一律是分（*_minor 列，整数）；时间一律是 unix 秒；布尔列存 0/1；枚举列存名字文本。"
    "transactions.amount_minor 恒为正数，方向看 type 列（expense 支出 / income 收入 / transfer 转账，"
    "转账有 to_account_id 与 to_amount_minor）；accounts.kind = 'liability' 是负债账户，balance_minor "
    "为正数表示欠款。";

namespace {

using Clock = std::chrono::steady_clock;

// Refuses what could reach beyond the ledger file or change the process: attaching other files,
// transaction statements, pragmas outside the informational ones (a heap limit set here would
// break every later read of this process), and fts3_tokenizer, which hands out a memory address. `data` is the connection's
// refusal text, so the agent is told in words rather than "not authorized".
int authorizer(void* data, int action, const char* a, const char* b, const char*, const char*) {
  auto* refusal = static_cast<std::string*>(data);
  if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
  if (action == SQLITE_PRAGMA && !isAllowedPragma(a ? a : "", b != nullptr)) {
    if (refusal->empty())
      *refusal = "不允许的 PRAGMA：" + std::string(a ? a : "") + (b ? "（带参数）" : "") +
                 "；只能用只读的信息类 PRAGMA，如 table_info、table_xinfo、index_list、index_info、"
                 "foreign_key_list、user_version";
    return SQLITE_DENY;
  }
  // BEGIN, COMMIT, SAVEPOINT and the rest change nothing by themselves (sqlite3_stmt_readonly calls
  // them read-only), but a transaction left open on the kept connection would freeze every later
  // read of the session on one snapshot, hold the log from being folded into the ledger and keep a
  // staged restore from being put in place.
  if (action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT) {
    if (refusal->empty())
      *refusal = "query 只运行一条读取语句：不允许事务语句（BEGIN、COMMIT、ROLLBACK、SAVEPOINT、RELEASE）；"
                 "每次 query 本身就在一次读取中完成";
    return SQLITE_DENY;
  }
  if (action == SQLITE_FUNCTION && b && sqlite3_stricmp(b, "fts3_tokenizer") == 0) {
    if (refusal->empty()) *refusal = "不允许的函数：fts3_tokenizer";
    return SQLITE_DENY;
  }
  return SQLITE_OK;
}

int progress(void* deadline) {
  return Clock::now() >= *static_cast<Clock::time_point*>(deadline) ? 1 : 0;
}

// Finalizes the statement on every path out, which also ends its read of the file.
struct StatementHolder {
  sqlite3_stmt* stmt = nullptr;
  ~StatementHolder() {
    if (stmt) sqlite3_finalize(stmt);
  }
};

std::string sizeText(int bytes) {
  if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " 字节";
}

[[noreturn]] void raise(sqlite3* db, int rc, const ReadOnlySqlOptions& options, const std::string* refusal = nullptr) {
  if (refusal && !refusal->empty()) throw ArgumentError(*refusal);
  if ((rc & 0xff) == SQLITE_TOOBIG) {
    // SQLite's words first, then ours: which value, and the limit it passed.
    const std::string generic = sqlite3_errstr(SQLITE_TOOBIG);
    std::string detail = db ? sqlite3_errmsg(db) : "";
    if (detail.empty() || detail == generic)
      detail = "查询中的一个文本或二进制值超过 " + sizeText(options.maxValueBytes) + " 的上限，没有返回";
    throw db::SqliteError(rc, generic + "：" + detail + "；请缩小范围，或只取需要的部分（如 substr、length）");
  }
  if ((rc & 0xff) == SQLITE_INTERRUPT)
    throw db::SqliteError(rc, "查询运行超过 " + std::to_string(options.timeLimitMs) +
                                  " 毫秒的时间上限，已中止；请缩小范围或简化语句");
  throw db::SqliteError(db ? sqlite3_extended_errcode(db) : rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

void bindAll(sqlite3_stmt* stmt, const std::vector<Json>& params) {
  static const char* kAllowed =
      "Allowed parameters must either be null or bool, int, num, String or List<int>.";
  const int expected = sqlite3_bind_parameter_count(stmt);
  if (static_cast<size_t>(expected) != params.size())
    throw ArgumentError("Expected " + std::to_string(expected) + " parameters, got " +
                        std::to_string(params.size()));
  for (size_t i = 0; i < params.size(); ++i) {
    const Json& v = params[i];
    const int at = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    if (v.is_null()) {
      rc = sqlite3_bind_null(stmt, at);
    } else if (v.is_boolean()) {
      rc = sqlite3_bind_int64(stmt, at, v.get<bool>() ? 1 : 0);
    } else if (v.is_number_unsigned()) {
      const auto u = v.get<uint64_t>();
      rc = u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
               ? sqlite3_bind_double(stmt, at, static_cast<double>(u))
               : sqlite3_bind_int64(stmt, at, static_cast<int64_t>(u));
    } else if (v.is_number_integer()) {
      rc = sqlite3_bind_int64(stmt, at, v.get<int64_t>());
    } else if (v.is_number_float()) {
      rc = sqlite3_bind_double(stmt, at, v.get<double>());
    } else if (v.is_string()) {
      const auto& s = v.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(stmt, at, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (v.is_array()) {
      std::vector<unsigned char> bytes;
      bytes.reserve(v.size());
      for (const auto& e : v) {
        if (!e.is_number_integer()) throw ArgumentError(kAllowed);
        // A list of integers is taken as bytes, each cut to its low eight bits.
        bytes.push_back(static_cast<unsigned char>(e.get<int64_t>() & 0xFF));
      }
      rc = bytes.empty() ? sqlite3_bind_zeroblob(stmt, at, 0)
                         : sqlite3_bind_blob64(stmt, at, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    } else {
      throw ArgumentError(kAllowed);
    }
    if (rc != SQLITE_OK) throw db::SqliteError(rc, sqlite3_errstr(rc));
  }
}

}  // namespace

bool isAllowedPragma(const std::string& name, bool hasArgument) {
  // Their argument names a table or index, or limits a check: reading only.
  static const char* const kWithArgument[] = {"table_info",      "table_xinfo",       "table_list",
                                              "index_list",      "index_info",        "index_xinfo",
                                              "foreign_key_list", "foreign_key_check", "integrity_check",
                                              "quick_check"};
  // An argument would set them: allowed bare only.
  static const char* const kReadOnly[] = {"user_version",  "schema_version", "application_id", "data_version",
                                          "page_count",    "page_size",      "freelist_count", "encoding",
                                          "journal_mode",  "foreign_keys",   "collation_list", "function_list",
                                          "module_list",   "pragma_list",    "database_list",  "compile_options"};
  for (const char* p : kWithArgument)
    if (sqlite3_stricmp(name.c_str(), p) == 0) return true;
  if (hasArgument) return false;
  for (const char* p : kReadOnly)
    if (sqlite3_stricmp(name.c_str(), p) == 0) return true;
  return false;
}

ReadOnlyLedger::ReadOnlyLedger(std::string path) : path_(std::move(path)) {}

ReadOnlyLedger::~ReadOnlyLedger() { close(); }

void ReadOnlyLedger::close() {
  if (cookieStatement_) sqlite3_finalize(cookieStatement_);
  cookieStatement_ = nullptr;
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  identity_.reset();
  ready_.reset();
  schemaCookie_.reset();
  schemaText_.clear();
}

sqlite3* ReadOnlyLedger::connection() {
  // One stat per call: the price of never reading a ledger that was replaced under us.
  const auto identity = FileIdentity::of(path_);
  if (db_ && identity && identity == identity_) return db_;
  close();
  // A read-only open of a FIFO (the ledger's name, or a journal beside it) would wait for ever.
  requireDatabaseFiles(path_);
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) {
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw db::SqliteError(code, message);
  }
  db::turnOffTriggersAndViews(db);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  // A page cache of 512 KiB instead of 2 MiB: a scan of the whole ledger then leaves the server
  // small (its pages stay in the system's file cache, a read away).
  sqlite3_exec(db, "PRAGMA cache_size = -512", nullptr, nullptr, nullptr);
  sqlite3_set_authorizer(db, authorizer, &refusal_);
  // Checked often: between two checks a few slow function calls may run to their end.
  sqlite3_progress_handler(db, 100, progress, &deadline_);
  try {
    functions_.install(db, &deadline_);
  } catch (...) {
    sqlite3_close_v2(db);
    throw;
  }
  db_ = db;
  // Taken before the open: a file renamed in between is noticed at the next call and opened then.
  identity_ = identity;
  return db_;
}

bool ReadOnlyLedger::open() {
  try {
    // Reading the schema once here spares the first call that work too.
    query("SELECT count(*) FROM sqlite_master", {});
    return true;
  } catch (const std::exception&) {
    close();
    return false;
  }
}

bool ReadOnlyLedger::isReady(int version) {
  try {
    connection();  // reopens a replaced file, which forgets the earlier answer
    if (ready_) return *ready_;
    const Json v = query("PRAGMA user_version", {});
    ready_ = !v.empty() && v[0].begin()->is_number_integer() && v[0].begin()->get<int64_t>() >= version &&
             !query("SELECT 1 FROM ledgers LIMIT 1", {}).empty();
    return *ready_;
  } catch (const std::exception&) {
    return false;
  }
}

sqlite3* ReadOnlyLedger::startCall(const ReadOnlySqlOptions& options) {
  sqlite3* db = connection();
  deadline_ = Clock::now() + std::chrono::milliseconds(options.timeLimitMs);
  refusal_.clear();
  sqlite3_busy_timeout(db, options.busyTimeoutMs);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, options.maxValueBytes);
  functions_.setValueLimit(options.maxValueBytes);
  sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, options.maxLikePatternBytes);
  return db;
}

Json ReadOnlyLedger::query(const std::string& sql, const std::vector<Json>& params,
                           const ReadOnlySqlOptions& options) {
  sqlite3* db = startCall(options);

  StatementHolder c;
  int rc = SQLITE_OK;
  // The first statement of the text: empty ones (a lone ";") before it are passed over.
  const char* next = sql.c_str();
  const char* const end = next + sql.size();
  while (!c.stmt && next < end) {
    const char* tail = nullptr;
    rc = sqlite3_prepare_v2(db, next, static_cast<int>(end - next), &c.stmt, &tail);
    if (rc != SQLITE_OK) raise(db, rc, options, &refusal_);
    if (!tail || tail <= next) break;
    next = tail;
  }
  if (!c.stmt) throw ArgumentError("Must contain an SQL statement.");
  bindAll(c.stmt, params);
  // The connection is read-only already, but some statements write without touching the ledger
  // (VACUUM INTO another file); anything SQLite does not call read-only is refused.
  if (!sqlite3_stmt_readonly(c.stmt)) throw db::SqliteError(SQLITE_READONLY, "attempt to write a readonly database");

  Json rows = Json::array();
  // What the reply carries: the rows' JSON text, escaped again as the text of the reply's item.
  size_t resultBytes = 2;
  while (static_cast<int>(rows.size()) < options.maxRows) {
    rc = sqlite3_step(c.stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) raise(db, rc, options, &refusal_);
    Json row = rowObject(c.stmt);
    resultBytes += textItemSize(row) + (rows.empty() ? 0 : 1);
    if (resultBytes > options.maxResultBytes)
      throw ArgumentError("查询结果超过 " + std::to_string(options.maxResultBytes >> 20) + " MiB（读到第 " +
                          std::to_string(rows.size() + 1) +
                          " 行时），没有返回；请缩小范围：只选需要的列、加 WHERE 或更小的 LIMIT");
    rows.push_back(std::move(row));
  }
  return rows;
}

int64_t ReadOnlyLedger::schemaCookie(const ReadOnlySqlOptions& options) {
  sqlite3* db = startCall(options);
  if (!cookieStatement_) {
    const int rc =
        sqlite3_prepare_v3(db, "PRAGMA schema_version", -1, SQLITE_PREPARE_PERSISTENT, &cookieStatement_, nullptr);
    if (rc != SQLITE_OK) raise(db, rc, options, &refusal_);
  }
  const int rc = sqlite3_step(cookieStatement_);
  const int64_t cookie = rc == SQLITE_ROW ? sqlite3_column_int64(cookieStatement_, 0) : 0;
  sqlite3_reset(cookieStatement_);  // ends the read, whatever came of it
  if (rc != SQLITE_ROW) raise(db, rc, options, &refusal_);
  return cookie;
}

const std::string& ReadOnlyLedger::schema(const ReadOnlySqlOptions& options) {
  // Read before the text: a change in between only makes the next call read the text again.
  const int64_t cookie = schemaCookie(options);
  if (schemaCookie_ == cookie) return schemaText_;
  const Json rows = query(
      "SELECT sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name", {}, options);
  std::string out = kSchemaConventions;
  out += "\n\n";
  bool first = true;
  for (const auto& row : rows) {
    if (!first) out += "\n\n";
    first = false;
    const auto& v = row["sql"];
    if (v.is_string()) out += v.get_ref<const std::string&>();
  }
  schemaText_ = std::move(out);
  schemaCookie_ = cookie;
  return schemaText_;
}

Json queryReadOnly(const std::string& path, const std::string& sql, const std::vector<Json>& params,
                   const ReadOnlySqlOptions& options) {
  ReadOnlyLedger ledger(path);
  return ledger.query(sql, params, options);
}

std::string schemaText(const std::string& path, const ReadOnlySqlOptions& options) {
  ReadOnlyLedger ledger(path);
  return ledger.schema(options);
}

}  // namespace vellumar::mcp
