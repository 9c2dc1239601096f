#pragma once
// The serving loop: reads lines from one descriptor, hands them to the server and writes each
// reply as one line to another, until the input ends or the stop delay after a staged restore
// has run out.
#include <cstddef>
#include <cstdint>

#include "mcp/server/ledger_mcp_server.h"

namespace vellumar::mcp {

struct TransportOptions {
  size_t maxLineBytes = 8u << 20;  // a longer message is refused, not buffered
  int64_t stopDelayMs = 1000;      // serving ends this long after the stop signal fired
};

// Why serving ended.
enum class ServeEnd { InputClosed, Stopped, ReadFailed };

ServeEnd serveLines(int inFd, int outFd, LedgerMcpServer& server, McpContext& ctx, const TransportOptions& options);

}  // namespace vellumar::mcp
