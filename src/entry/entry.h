#pragma once
// The application entry that the host calls with the command-line arguments (program path dropped).
// It links no Qt: the server mode runs here; only the windowed mode loads data/app_ui.so.

extern "C" {
// Returns the process exit code.
__attribute__((visibility("default"))) int vellumar_entry(int argc, char** argv);
// Signature of the windowed entry exported by app_ui.so.
typedef int (*VellumarUiEntry)(int argc, char** argv);
}

namespace vellumar {
// True when one argument is exactly "--mcp".
bool isServerMode(int argc, char** argv);
}  // namespace vellumar
