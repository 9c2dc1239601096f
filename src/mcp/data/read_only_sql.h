#pragma once
// The agent's own SQL and the schema text, each on a read-only connection of its own that lives
// for one call. The connection is locked down beyond read-only: nothing is attached, no extension
// loads, a statement that would write is refused before it runs, and a runaway statement is
// stopped after a time limit.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vellumar::mcp {

// SQLite's failures are raised as db::SqliteError; refusals of arguments as ArgumentError.

struct ReadOnlySqlOptions {
  int64_t timeLimitMs = 10000;  // a statement still running after this is interrupted
  int maxRows = 500;
  // Waiting for another connection's lock, as long as the ledger's own connections wait.
  int busyTimeoutMs = 5000;
  // The longest text or blob a statement may build or read. One SQL function runs to its end
  // before the time limit can stop it, and the slow ones (instr, replace, LIKE) take time that
  // grows with the square of their input; this keeps each call well under a second.
  int maxValueBytes = 512 * 1024;
  int maxLikePatternBytes = 1000;
  // A result whose JSON text would pass this is refused with a message instead of being sent.
  size_t maxResultBytes = 4u << 20;
};

// The pragmas the agent may run: informational ones, most of them only in their reading form.
bool isAllowedPragma(const std::string& name, bool hasArgument);

// Runs the first statement of `sql` with `params` bound to its placeholders; gives at most
// maxRows rows, each an object of column name to value (blobs as JSON binary values).
nlohmann::ordered_json queryReadOnly(const std::string& path, const std::string& sql,
                                     const std::vector<nlohmann::ordered_json>& params,
                                     const ReadOnlySqlOptions& options = {});

// The data conventions, then every table's CREATE TABLE statement ordered by table name.
std::string schemaText(const std::string& path, const ReadOnlySqlOptions& options = {});

// The conventions text that opens the schema.
extern const char* const kSchemaConventions;

}  // namespace vellumar::mcp
