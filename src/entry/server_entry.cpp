#include "entry/server_entry.h"

#include "mcp/run_mcp_server.h"

extern "C" int vellumar_server_entry(int argc, char** argv) {
  (void)argc;
  (void)argv;  // the server reads its settings from the environment
  return vellumar::mcp::runMcpServer();
}
