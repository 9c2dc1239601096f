#pragma once
// What every tool group shares in one server process: the ledger database, its file and folder,
// and the one-shot stop signal that a staged restore fires.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/db/app_database.h"
#include "core/storage/file_identity.h"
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

// The server's database over the ledger file, driven in the server's own thread. Nothing is opened
// at construction: the first use opens, creates or migrates the file, so a ledger that cannot be
// opened surfaces as the error of the first tool that needs it (and the next use tries again).
class LedgerHandle {
 public:
  explicit LedgerHandle(std::string path) : path_(std::move(path)) {}
  AppDatabase& operator*() { return get(); }
  AppDatabase* operator->() { return &get(); }
  AppDatabase& get();
  bool isOpen() const { return db_ != nullptr; }
  void close() {
    db_.reset();
    identity_.reset();
  }
  // Closes the database when the path now names another file than the one open (another program
  // renamed a restored ledger over it, or deleted it), so the next use opens the ledger that is
  // there instead of writing into a file nobody reads. Called between tool calls only, when no
  // caller holds the database.
  void closeIfReplaced();

 private:
  std::string path_;
  std::unique_ptr<AppDatabase> db_;
  std::optional<vellumar::FileIdentity> identity_;  // the file system identity, not the marker's
};

struct McpContext {
  explicit McpContext(std::string path);

  LedgerHandle db;
  std::string dbPath;
  std::string dataDir;  // folder of dbPath: the agent write files live there
  StopSignal stop;
  // Limits of the agent's own SQL (row cap, time limit).
  ReadOnlySqlOptions sqlOptions;
  // The read-only connection of the agent's own SQL (query, schema), kept for the server's life.
  ReadOnlyLedger reader;

  // Before the agent's own SQL reads: a ledger file that is missing, older than this build or
  // without a ledger goes through the writer's opening first (created, upgraded, given its default
  // ledger); a ready one is read as it is, with no second connection.
  void prepareForReading();
};

// The folder part of a path ("." for a bare file name).
std::string folderOf(const std::string& path);

}  // namespace vellumar::mcp
