#include "mcp/server/mcp_context.h"

namespace vellumar::mcp {

void StopSignal::fire() {
  if (!firedAt_) firedAt_ = std::chrono::steady_clock::now();
}

AppDatabase& LedgerHandle::get() {
  if (!db_) db_ = AppDatabase::open(path_);
  return *db_;
}

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

McpContext::McpContext(std::string path) : db(path), dbPath(std::move(path)), dataDir(folderOf(dbPath)) {}

}  // namespace vellumar::mcp
