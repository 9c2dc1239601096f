#include "features/settings/data/agent_config_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iterator>
#include <system_error>

#include "core/errors.h"
#include "core/storage/atomic_file.h"
#include "core/storage/backup_files.h"
#include "core/storage/file_mode.h"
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
// It holds what the file held (another server's key, say): no more open than the file itself.
void backUp(const std::string& path, const std::string& bytes) {
  const mode_t mode = derivedFileMode({path});
  takeFreeName(path + ".bak-" + fileStamp(clock::now()), "",
               [&](const fs::path& name) { return writeNewFile(name, bytes, mode); });
}

// A file the user made read-only (no write bit, or not writable for us) is theirs to keep as it is:
// replacing it through a rename would succeed regardless.
bool madeReadOnly(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

}  // namespace

std::string writeAgentConfig(AgentClient client, const std::string& executable, const Environment& environment) {
  const std::string path = agentConfigPath(client, environment);
  const std::optional<std::string> existing = readIfExists(path);
  const std::string merged = mergeMcpConfig(existing, executable);
  if (existing && madeReadOnly(path)) throw StateError("配置文件是只读的，未修改：" + path);
  if (existing) backUp(path, *existing);
  const fs::path target = resolveSymlinks(path);
  fs::create_directories(target.parent_path());
  writeFileAtomically(target, merged);
  return path;
}

}  // namespace vellumar
