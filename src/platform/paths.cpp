#include "platform/paths.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

namespace vellumar::platform {

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

}  // namespace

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
  fs::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create " + dir.string() + ": " + ec.message());
  return dir.string();
}

std::optional<std::string> downloadsDir() {
  if (const auto d = env("XDG_DOWNLOAD_DIR")) return d;
  if (const auto home = env("HOME")) return (fs::path(*home) / "Downloads").string();
  return std::nullopt;
}

std::optional<std::string> temporaryDir() {
  std::error_code ec;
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

std::map<std::string, std::string> environmentVariables() {
  std::map<std::string, std::string> variables;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    variables.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return variables;
}

}  // namespace vellumar::platform
