#pragma once

namespace vellumar {
// Runs the MCP server on standard input and output; returns the exit code.
int runServerMode();
}  // namespace vellumar
