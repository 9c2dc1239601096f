#include "mcp/server/mcp_context.h"

namespace vellumar::mcp {

void StopSignal::fire() {
  if (!firedAt_) firedAt_ = std::chrono::steady_clock::now();
}

AppDatabase& LedgerHandle::get() {
  if (!db_) {
    // Taken before the open, as the reader does: a rename in between shows at the next check.
    auto identity = FileIdentity::of(path_);
    db_ = AppDatabase::open(path_);
    identity_ = identity ? identity : FileIdentity::of(path_);
  }
  return *db_;
}

void LedgerHandle::closeIfReplaced() {
  if (db_ && FileIdentity::of(path_) != identity_) close();
}

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

McpContext::McpContext(std::string path) : db(path), dbPath(path), dataDir(folderOf(dbPath)), reader(std::move(path)) {}

void McpContext::prepareForReading() {
  if (db.isOpen() || reader.isReady(AppDatabase::kSchemaVersion)) return;
  db.get();
}

}  // namespace vellumar::mcp
