#pragma once
// The entry of app_server.so, which app.so calls in the server mode.

extern "C" {
// Runs the MCP server on standard input and output; returns the exit code.
__attribute__((visibility("default"))) int vellumar_server_entry(int argc, char** argv);
}
