#pragma once
// Per-user folders of this platform. On Linux the application-support folder follows the XDG base
// directories ($XDG_DATA_HOME, else ~/.local/share) with the maker's and the product's names.
#include <map>
#include <optional>
#include <string>

namespace vellumar::platform {

inline constexpr const char* kMakerName = "norrowen";
inline constexpr const char* kProductName = "Vellumar";

// The per-user application-support folder, created when missing. Throws std::runtime_error when the
// platform gives no such folder (no HOME) or it cannot be created.
std::string applicationSupportDir();

// A folder the desktop names for the user ("DOWNLOAD", "DOCUMENTS", …): $XDG_<NAME>_DIR when set,
// else the line of $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs), where a Chinese
// desktop writes XDG_DOWNLOAD_DIR="$HOME/下载". Nothing when neither names it.
std::optional<std::string> xdgUserDir(const std::string& name);

// The per-user downloads folder: the one the desktop names (xdgUserDir("DOWNLOAD")), else
// ~/Downloads; nothing without HOME.
std::optional<std::string> downloadsDir();

// The per-user temporary folder ($TMPDIR, else /tmp), if it exists.
std::optional<std::string> temporaryDir();

// The full path of the running program's executable, links resolved (in the windowed mode the host
// program that loaded data/app.so). Throws std::runtime_error when the platform does not tell.
std::string executablePath();

// The program an agent client starts with --mcp: `vellumar` beside the `data` folder that holds
// the loaded application library (the host loads data/app.so); the running executable when the
// code runs in no such layout. A tool or test that links the library (the screenshot tool) runs
// an executable of its own, which is no program for an agent: such a tool names the program it
// stands in for with setStandInProgram, and that is the answer then.
std::string programPath();
// The program a tool that runs the window's code stands in for (empty: none).
void setStandInProgram(const std::string& program);
// `vellumar` beside the `data` folder that holds `codeFile` (a library the program loads), if both
// are there. In-process test programs and tools link the code into themselves, so for them this is
// empty and programPath() is their own executable.
std::optional<std::string> programBeside(const std::string& codeFile);

// Every variable of the process environment.
std::map<std::string, std::string> environmentVariables();

}  // namespace vellumar::platform
