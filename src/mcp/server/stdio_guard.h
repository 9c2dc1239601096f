#pragma once
// Keeps standard output for protocol lines only.

namespace vellumar::mcp {

// Moves the real standard output to a private descriptor (returned; -1 on failure) and points
// descriptor 1 at standard error, so whatever else the process prints lands on standard error.
int protectProtocolOutput();

}  // namespace vellumar::mcp
