#pragma once
// The application entry that the host calls with the command-line arguments (program path dropped).
// app.so holds this entry alone, written against the C library: it reads the arguments and loads
// the one library of the mode asked for beside itself, data/app_server.so for the server mode and
// data/app_ui.so for the window. Each of the two carries the core, so a process maps exactly one
// copy of it, and the server's never maps Qt or the shared C++ runtime.

extern "C" {
// Returns the process exit code.
__attribute__((visibility("default"))) int vellumar_entry(int argc, char** argv);
// Signature of the entries exported by app_server.so (vellumar_server_entry) and app_ui.so
// (vellumar_ui_entry).
typedef int (*VellumarModeEntry)(int argc, char** argv);
}

namespace vellumar {
// True when one argument is exactly "--mcp".
bool isServerMode(int argc, char** argv);
}  // namespace vellumar
