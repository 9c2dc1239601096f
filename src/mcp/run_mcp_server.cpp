#include "mcp/run_mcp_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/storage/db_location.h"
#include "mcp/server/ledger_mcp_server.h"
#include "mcp/server/line_framer.h"
#include "mcp/server/stdio_guard.h"
#include "mcp/tools/tool_groups.h"

namespace vellumar::mcp {

namespace {

constexpr size_t kMaxLineBytes = 8u << 20;      // a longer message is refused, not buffered
constexpr int64_t kStopDelayMs = 1000;          // a staged restore ends the process this much later
constexpr int64_t kDefaultQueryLimitMs = 10000;

void say(const std::string& line) {
  std::fprintf(stderr, "ledger mcp: %s\n", line.c_str());
  std::fflush(stderr);
}

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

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
  const int proto = protectProtocolOutput();
  if (proto < 0) {
    say("无法接管标准输出");
    return 1;
  }

  const std::string path = resolveLedgerPath();
  if (path.empty()) return 1;

  McpContext ctx(path);
  ctx.sqlOptions.timeLimitMs = queryLimitFromEnv();
  say("账本已打开，等待客户端");

  LedgerMcpServer server(ctx, allToolGroups);
  // ASSET-HISTORY: after every real write, today's asset history of every ledger is recorded
  // here (server.setAfterWrite with the asset-history repository's captureAll over ctx.db) once
  // that repository exists; until then no write tool is registered either.
  bool outputOpen = true;
  auto send = [&](const std::string& reply) {
    if (outputOpen && !writeAll(proto, reply + "\n")) outputOpen = false;
  };
  LineFramer framer(kMaxLineBytes, {[&](std::string_view line) {
                                      if (auto reply = server.handleLine(line)) send(*reply);
                                    },
                                    [&] { send(LedgerMcpServer::oversizedLineReply(kMaxLineBytes)); }});

  std::string chunk(64 * 1024, '\0');
  for (;;) {
    int timeoutMs = -1;
    if (auto firedAt = ctx.stop.firedAt()) {
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *firedAt).count();
      if (elapsed >= kStopDelayMs) break;
      timeoutMs = static_cast<int>(kStopDelayMs - elapsed);
    }
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    const int pr = ::poll(&pfd, 1, timeoutMs);
    if (pr < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (pr == 0) continue;  // the stop delay ran out; checked at the top
    const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (n == 0) {
      framer.finish();
      break;
    }
    framer.feed(std::string_view(chunk.data(), static_cast<size_t>(n)));
  }

  ctx.db.close();
  ::close(proto);
  return 0;
}

}  // namespace vellumar::mcp
