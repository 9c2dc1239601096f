/*
 * Resolves per-user folders and the program path from the environment and the file system.
 * xdgUserDir reads the environment variable first, then parses user-dirs.dirs line by line with
 * userDirValue, and downloadsDir builds on it. programPath prefers a program set through
 * setStandInProgram, then a `vellumar` beside the `data` folder of the library that holds this
 * code (found with dladdr), then the running executable read from /proc/self/exe.
 */
#include "platform/paths.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace fs = std::filesystem;

namespace vellumar::platform {

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  // An empty value counts as unset, so "XDG_DATA_HOME=" falls back to HOME just like an absent
  // variable.
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// The folder a `user-dirs.dirs` line names: "$HOME/…" or an absolute path, in double quotes, with
// backslash escapes (the form xdg-user-dirs writes). Nothing for any other form.
std::optional<std::string> userDirValue(std::string_view raw, const std::string& home) {
  const auto first = raw.find('"');
  const auto last = raw.rfind('"');
  if (first == std::string_view::npos || last <= first) return std::nullopt;
  std::string value;
  for (std::size_t i = first + 1; i < last; ++i) {
    if (raw[i] == '\\' && i + 1 < last) ++i;
    value += raw[i];
  }
  if (value == "$HOME") return home;
  // substr(5) keeps the slash: with HOME /h, "$HOME/Downloads" becomes "/h/Downloads". Without
  // HOME this form gives nothing, and a relative value is refused below.
  if (value.rfind("$HOME/", 0) == 0) return home.empty() ? std::nullopt : std::optional(home + value.substr(5));
  if (!value.empty() && value.front() == '/') return value;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> xdgUserDir(const std::string& name) {
  const std::string key = "XDG_" + name + "_DIR";
  if (const auto fromEnv = env(key.c_str())) return fromEnv;
  const std::string home = env("HOME").value_or(std::string());
  fs::path config;
  if (const auto xdg = env("XDG_CONFIG_HOME")) {
    config = *xdg;
  } else if (!home.empty()) {
    config = fs::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  // A missing file leaves the stream failed, so the loop never runs and the answer is nothing.
  std::ifstream in(config / "user-dirs.dirs");
  std::optional<std::string> found;
  for (std::string line; std::getline(in, line);) {
    std::string_view view(line);
    while (!view.empty() && (view.front() == ' ' || view.front() == '\t')) view.remove_prefix(1);
    if (view.empty() || view.front() == '#') continue;
    // Only a prefix is compared here; a longer key such as XDG_DOWNLOAD_DIRX is then dropped by
    // the '=' check.
    if (view.substr(0, key.size()) != key) continue;
    view.remove_prefix(key.size());
    while (!view.empty() && (view.front() == ' ' || view.front() == '\t')) view.remove_prefix(1);
    if (view.empty() || view.front() != '=') continue;
    // The last line for a key wins, as the desktop's own reader has it.
    if (auto value = userDirValue(view.substr(1), home)) found = std::move(value);
  }
  return found;
}

std::string applicationSupportDir() {
  fs::path base;
  if (const auto xdg = env("XDG_DATA_HOME")) {
    base = *xdg;
  } else if (const auto home = env("HOME")) {
    base = fs::path(*home) / ".local" / "share";
  } else {
    throw std::runtime_error("no per-user data folder: neither XDG_DATA_HOME nor HOME is set");
  }
  const fs::path dir = base / kMakerName / kProductName;
  std::error_code ec;
  // An existing folder is no error, so this runs harmlessly on every call.
  fs::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create " + dir.string() + ": " + ec.message());
  return dir.string();
}

std::optional<std::string> downloadsDir() {
  if (auto named = xdgUserDir("DOWNLOAD")) return named;
  if (const auto home = env("HOME")) return (fs::path(*home) / "Downloads").string();
  return std::nullopt;
}

std::optional<std::string> temporaryDir() {
  std::error_code ec;
  // TMPDIR is taken only when it names an existing directory; an error while checking counts as
  // not a directory.
  if (const auto t = env("TMPDIR"); t && fs::is_directory(*t, ec)) return t;
  if (fs::is_directory("/tmp", ec)) return std::string("/tmp");
  return std::nullopt;
}

std::string executablePath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("cannot find the running program: " + ec.message());
  return self.string();
}

std::optional<std::string> programBeside(const std::string& codeFile) {
  std::error_code ec;
  // An error here, or a library whose folder is not named `data`, gives nothing.
  const fs::path library = fs::weakly_canonical(fs::absolute(codeFile, ec), ec);
  if (ec || library.parent_path().filename() != "data") return std::nullopt;
  const fs::path program = library.parent_path().parent_path() / "vellumar";
  if (!fs::is_regular_file(program, ec)) return std::nullopt;
  return program.string();
}

namespace {
std::string& standInProgram() {
  static std::string program;
  return program;
}
}  // namespace

void setStandInProgram(const std::string& program) { standInProgram() = program; }

std::string programPath() {
  if (!standInProgram().empty()) return standInProgram();
  Dl_info info{};
  // dladdr on this function's own address names the file that holds the code, so a library loaded
  // from `data` finds the program beside that folder.
  if (dladdr(reinterpret_cast<void*>(&programPath), &info) != 0 && info.dli_fname)
    if (auto program = programBeside(info.dli_fname)) return *program;
  return executablePath();
}

std::map<std::string, std::string> environmentVariables() {
  std::map<std::string, std::string> variables;
  // Entries without '=' are skipped, and for a repeated name emplace keeps the first value.
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    variables.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return variables;
}

}  // namespace vellumar::platform
