#include "features/settings/data/agent_config_writer.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iterator>
#include <system_error>

#include "core/storage/atomic_file.h"
#include "core/storage/backup_files.h"
#include "core/utils/clock.h"

namespace fs = std::filesystem;

namespace vellumar {

namespace {

// The whole file, or nothing when there is no file at that path (a dangling link included).
std::optional<std::string> readIfExists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) {
    if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("cannot read", path, ec);
    return std::nullopt;
  }
  if (!fs::is_regular_file(status))
    throw fs::filesystem_error("not a file", path, std::make_error_code(std::errc::is_a_directory));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw fs::filesystem_error("cannot open", path, std::error_code(errno, std::generic_category()));
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw fs::filesystem_error("cannot read", path, std::make_error_code(std::errc::io_error));
  return bytes;
}

// A backup that never overwrites another: the stamped name, then "-2", "-3", … until one is free.
void backUp(const std::string& path, const std::string& bytes) {
  const std::string base = path + ".bak-" + fileStamp(clock::now());
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    if (writeNewFile(name, bytes)) return;
  }
}

}  // namespace

std::string writeAgentConfig(AgentClient client, const std::string& executable, const Environment& environment) {
  const std::string path = agentConfigPath(client, environment);
  const std::optional<std::string> existing = readIfExists(path);
  const std::string merged = mergeMcpConfig(existing, executable);
  if (existing) backUp(path, *existing);
  const fs::path target = resolveSymlinks(path);
  fs::create_directories(target.parent_path());
  writeFileAtomically(target, merged);
  return path;
}

}  // namespace vellumar
