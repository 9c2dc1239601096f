#pragma once
// The agent's own SQL and the schema text, on a read-only connection. The connection is locked
// down beyond read-only: nothing is attached, no extension loads, a statement that would write is
// refused before it runs, and a runaway statement is stopped after a time limit.
//
// The server keeps one such connection for its life (ReadOnlyLedger), opened before the first
// call, so a warm query costs what SQLite costs; the free functions open one for a single call.
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/file_identity.h"
#include "mcp/data/bounded_functions.h"

namespace vellumar::mcp {

// SQLite's failures are raised as db::SqliteError; refusals of arguments as ArgumentError.

struct ReadOnlySqlOptions {
  int64_t timeLimitMs = 10000;  // a statement still running after this is interrupted
  int maxRows = 500;
  // Waiting for another connection's lock, as long as the ledger's own connections wait.
  int busyTimeoutMs = 5000;
  // The longest text or blob a statement may build or read, far below the result cap, so a value
  // the cap would refuse is refused on its own, with a message. One SQL function runs to its end
  // before the time limit can stop it, and the slow ones (instr, replace, LIKE) take time that
  // grows with the square of their input; this keeps each call well under a second. The functions
  // whose cost one argument sets are bounded as well (BoundedFunctions).
  int maxValueBytes = 512 * 1024;
  int maxLikePatternBytes = 1000;
  // A result whose text in the reply would pass this is refused with a message instead of being
  // sent: its JSON text as the reply's text item writes it (textItemSize), escapes counted.
  size_t maxResultBytes = 4u << 20;
};

// The pragmas the agent may run: informational ones, most of them only in their reading form.
bool isAllowedPragma(const std::string& name, bool hasArgument);

// A read-only connection to the ledger file kept across calls. It opens when asked (open(), or the
// first call), and opens again when the path names another file than the one it holds (another
// program renamed a restored ledger over it, or deleted and made it again), so it never answers
// from a file that is no longer the ledger. One thread at a time.
class ReadOnlyLedger {
 public:
  explicit ReadOnlyLedger(std::string path);
  ~ReadOnlyLedger();
  ReadOnlyLedger(const ReadOnlyLedger&) = delete;
  ReadOnlyLedger& operator=(const ReadOnlyLedger&) = delete;

  // Opens the connection and reads the schema now, so the first call finds it ready. False (and
  // nothing kept) when the file is missing or is no database: the first call then tries again
  // and reports why.
  bool open();
  bool isOpen() const { return db_ != nullptr; }
  void close();

  // Whether the file holds schema `version` or a later one and at least one ledger, so there is
  // nothing to create, upgrade or add before it is read. False when it cannot be read at all.
  // Asked of the file once per opened connection.
  bool isReady(int version);

  // As queryReadOnly and schemaText below, on the kept connection.
  nlohmann::ordered_json query(const std::string& sql, const std::vector<nlohmann::ordered_json>& params,
                               const ReadOnlySqlOptions& options = {});
  // The schema text is made again only when the file's schema changed (its schema cookie moved)
  // or another file took the path; otherwise the text made before comes back.
  const std::string& schema(const ReadOnlySqlOptions& options = {});

 private:
  sqlite3* connection();
  // The file's schema cookie, which moves with every change of its schema.
  int64_t schemaCookie(const ReadOnlySqlOptions& options);
  // Sets the call's time limit and clears the last refusal; gives the connection.
  sqlite3* startCall(const ReadOnlySqlOptions& options);

  std::string path_;
  BoundedFunctions functions_;  // registered on each connection db_ holds; outlives it
  sqlite3* db_ = nullptr;
  std::optional<vellumar::FileIdentity> identity_;  // of the file db_ holds (not the marker's identity)
  std::optional<bool> ready_;  // isReady's answer for the file db_ holds
  sqlite3_stmt* cookieStatement_ = nullptr;  // kept with db_
  std::optional<int64_t> schemaCookie_;      // of schemaText_, for the file db_ holds
  std::string schemaText_;
  // Per call: what the authorizer refused, and when the running statement must stop.
  std::string refusal_;
  std::chrono::steady_clock::time_point deadline_;
};

// Runs the first statement of `sql` with `params` bound to its placeholders; gives at most
// maxRows rows, each an object of column name to value (blobs as JSON binary values).
nlohmann::ordered_json queryReadOnly(const std::string& path, const std::string& sql,
                                     const std::vector<nlohmann::ordered_json>& params,
                                     const ReadOnlySqlOptions& options = {});

// The data conventions, then every table's CREATE TABLE statement ordered by table name. Both open
// a connection for this call alone.
std::string schemaText(const std::string& path, const ReadOnlySqlOptions& options = {});

// The conventions text that opens the schema.
extern const char* const kSchemaConventions;

}  // namespace vellumar::mcp
