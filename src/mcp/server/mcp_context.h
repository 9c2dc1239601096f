#pragma once
// What every tool group shares in one server process: the ledger file and its folder, and the
// one-shot stop signal that a staged restore fires.
#include <chrono>
#include <optional>
#include <string>

#include "mcp/data/read_only_sql.h"

namespace vellumar::mcp {

// Fires once; remembers when, so the server can end a fixed delay later.
class StopSignal {
 public:
  void fire();
  bool fired() const { return firedAt_.has_value(); }
  std::optional<std::chrono::steady_clock::time_point> firedAt() const { return firedAt_; }

 private:
  std::optional<std::chrono::steady_clock::time_point> firedAt_;
};

struct McpContext {
  explicit McpContext(std::string path);

  std::string dbPath;
  std::string dataDir;  // folder of dbPath: the agent write files live there
  StopSignal stop;
  // Limits of the agent's own SQL (row cap, time limit).
  ReadOnlySqlOptions sqlOptions;
};

// The folder part of a path ("." for a bare file name).
std::string folderOf(const std::string& path);

}  // namespace vellumar::mcp
