#include "entry/server_entry.h"

#include "mcp/run_mcp_server.h"

namespace vellumar {

int runServerMode() { return mcp::runMcpServer(); }

}  // namespace vellumar
