#include "mcp/run_mcp_server.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/storage/db_location.h"
#include "mcp/server/after_write.h"
#include "mcp/server/allocator.h"
#include "mcp/server/ledger_mcp_server.h"
#include "mcp/server/stdio_guard.h"
#include "mcp/server/stdio_transport.h"
#include "mcp/tools/tool_groups.h"

namespace vellumar::mcp {

namespace {

constexpr int64_t kDefaultQueryLimitMs = 10000;

void say(const std::string& line) {
  std::fprintf(stderr, "ledger mcp: %s\n", line.c_str());
  std::fflush(stderr);
}

// The time limit of the agent's own SQL; VELLUMAR_MCP_QUERY_TIMEOUT_MS (milliseconds) overrides it.
int64_t queryLimitFromEnv() {
  const char* v = std::getenv("VELLUMAR_MCP_QUERY_TIMEOUT_MS");
  if (!v || !*v) return kDefaultQueryLimitMs;
  char* end = nullptr;
  const long long ms = std::strtoll(v, &end, 10);
  return (end && *end == '\0' && ms > 0) ? ms : kDefaultQueryLimitMs;
}

// The ledger's path: LEDGER_DB when set, else the same file as the windowed mode. Empty with a
// diagnostic when it cannot be resolved.
std::string resolveLedgerPath() {
  const char* env = std::getenv("LEDGER_DB");
  if (env && *env) return env;
  try {
    return ledgerDbPath();
  } catch (const std::exception& e) {
    say(std::string("无法确定账本位置：") + e.what());
    return {};
  }
}

}  // namespace

int runMcpServer() {
  ::signal(SIGPIPE, SIG_IGN);  // a client that went away must not kill us mid-write
  // Nor may a file-size limit (ulimit -f) kill us after a write committed, before its reply and its
  // marker: the write that passes the limit fails with EFBIG instead, and its caller says so in words.
  ::signal(SIGXFSZ, SIG_IGN);
  makeCodeResident();
  keepFreedMemoryForReuse();
  setUpSqliteForOneThread();  // this thread alone serves, and nothing has opened a database yet
  makeHeapResident(512 * 1024);  // about what a session's start writes
  const int proto = protectProtocolOutput();
  if (proto < 0) {
    say("无法接管标准输出");
    return 1;
  }

  const std::string path = resolveLedgerPath();
  if (path.empty()) return 1;

  McpContext ctx(path);
  ctx.sqlOptions.timeLimitMs = queryLimitFromEnv();
  // The agent's reads find their connection ready; a ledger not made yet opens at the first call.
  ctx.reader.open();
  say("账本已打开，等待客户端");

  LedgerMcpServer server(ctx, allToolGroups);
  // After every real write, today's asset history of every ledger (errors ignored by the wrapper).
  server.setAfterWrite(recordAssetHistory);
  serveLines(STDIN_FILENO, proto, server, ctx, TransportOptions{});

  ctx.reader.close();
  ctx.db.close();
  ::close(proto);
  return 0;
}

}  // namespace vellumar::mcp
