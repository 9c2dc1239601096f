#include "mcp/data/read_only_sql.h"

#include <sqlite3.h>

#include <chrono>
#include <limits>

#include "core/db/sqlite.h"
#include "core/errors.h"
#include "mcp/data/raw_rows.h"

namespace vellumar::mcp {

using Json = nlohmann::ordered_json;

const char* const kSchemaConventions =
    "数据约定：金额单位一律是分（*_minor 列，整数）；时间一律是 unix 秒；布尔列存 0/1；枚举列存名字文本。"
    "transactions.amount_minor 恒为正数，方向看 type 列（expense 支出 / income 收入 / transfer 转账，"
    "转账有 to_account_id 与 to_amount_minor）；accounts.kind = 'liability' 是负债账户，balance_minor "
    "为正数表示欠款。";

namespace {

using Clock = std::chrono::steady_clock;

// Refuses what could reach beyond the ledger file: attaching other files, detaching.
int authorizer(void*, int action, const char*, const char*, const char*, const char*) {
  if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
  return SQLITE_OK;
}

int progress(void* deadline) {
  return Clock::now() >= *static_cast<Clock::time_point*>(deadline) ? 1 : 0;
}

// Closes the statement and the connection on every path out.
struct Connection {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  ~Connection() {
    if (stmt) sqlite3_finalize(stmt);
    if (db) sqlite3_close_v2(db);
  }
};

[[noreturn]] void raise(sqlite3* db, int rc, int64_t timeLimitMs) {
  if (rc == SQLITE_INTERRUPT)
    throw db::SqliteError(rc, "interrupted: the statement ran longer than " + std::to_string(timeLimitMs) +
                                  " ms and was stopped");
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

Json queryReadOnly(const std::string& path, const std::string& sql, const std::vector<Json>& params,
                   const ReadOnlySqlOptions& options) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.timeLimitMs);
  Connection c;
  int rc = sqlite3_open_v2(path.c_str(), &c.db, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) raise(c.db, rc, options.timeLimitMs);

  sqlite3_db_config(c.db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(c.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(c.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_limit(c.db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_set_authorizer(c.db, authorizer, nullptr);
  sqlite3_progress_handler(c.db, 1000, progress, &deadline);

  // The first statement of the text: empty ones (a lone ";") before it are passed over.
  const char* next = sql.c_str();
  const char* const end = next + sql.size();
  while (!c.stmt && next < end) {
    const char* tail = nullptr;
    rc = sqlite3_prepare_v2(c.db, next, static_cast<int>(end - next), &c.stmt, &tail);
    if (rc != SQLITE_OK) raise(c.db, rc, options.timeLimitMs);
    if (!tail || tail <= next) break;
    next = tail;
  }
  if (!c.stmt) throw ArgumentError("Must contain an SQL statement.");
  bindAll(c.stmt, params);
  // The connection is read-only already, but some statements write without touching the ledger
  // (VACUUM INTO another file); anything SQLite does not call read-only is refused.
  if (!sqlite3_stmt_readonly(c.stmt)) throw db::SqliteError(SQLITE_READONLY, "attempt to write a readonly database");

  Json rows = Json::array();
  while (static_cast<int>(rows.size()) < options.maxRows) {
    rc = sqlite3_step(c.stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) raise(c.db, rc, options.timeLimitMs);
    // A repeated column name keeps its first position and the value of its last column.
    rows.push_back(rowObject(c.stmt));
  }
  return rows;
}

std::string schemaText(const std::string& path, const ReadOnlySqlOptions& options) {
  const Json rows = queryReadOnly(
      path, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name", {},
      options);
  std::string out = kSchemaConventions;
  out += "\n\n";
  bool first = true;
  for (const auto& row : rows) {
    if (!first) out += "\n\n";
    first = false;
    const auto& v = row["sql"];
    if (v.is_string()) out += v.get<std::string>();
  }
  return out;
}

}  // namespace vellumar::mcp
