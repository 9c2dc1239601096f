#pragma once
// The server mode: JSON-RPC 2.0 over standard input and output, one message per line.

namespace vellumar::mcp {

// Serves until standard input ends, or one second after a restore was staged; gives the exit
// code (0). While it runs, anything else the process prints goes to standard error, so standard
// output carries only protocol lines.
int runMcpServer();

}  // namespace vellumar::mcp
