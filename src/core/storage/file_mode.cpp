/*
 * Computes permission bits for files the program writes by combining the umask with the group and
 * other bits of source files. derivedFileMode chains newFileMode and sourceMask. restrictToSources
 * applies the same mask to a file that already exists.
 */
#include "core/storage/file_mode.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace vellumar {

mode_t currentUmask() {
  // Linux shows it in /proc (since 4.7); umask() itself can only be read by setting it.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Example: a line "Umask:\t0022" parses, after its first six characters, as octal 022.
    if (line.rfind("Umask:", 0) != 0) continue;
    try {
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
    } catch (...) {
      break;
    }
  }
  static std::mutex m;
  std::lock_guard<std::mutex> lock(m);
  // Without /proc the mask is read by setting 077 and restoring it at once; the mutex keeps two
  // such callers from restoring each other's value.
  const mode_t mask = ::umask(077);
  ::umask(mask);
  return mask & 0777;
}

mode_t newFileMode() { return 0666 & ~currentUmask(); }

mode_t sourceMask(const std::vector<fs::path>& sources) {
  mode_t mask = 07777;
  for (const fs::path& source : sources) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) continue;
    // Example: a 0640 source keeps 07700 | 040 = 07740; ANDed over all sources, only the group and
    // other bits every source has survive.
    mask &= 07700 | (st.st_mode & 0077);
  }
  return mask;
}

mode_t derivedFileMode(const std::vector<fs::path>& sources) { return newFileMode() & sourceMask(sources); }

void restrictToSources(const fs::path& file, const std::vector<fs::path>& sources) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0)
    throw fs::filesystem_error("cannot read the permissions of", file, std::error_code(errno, std::generic_category()));
  const mode_t wanted = (st.st_mode & 07777) & sourceMask(sources);
  if (wanted == (st.st_mode & 07777)) return;
  if (::chmod(file.c_str(), wanted) != 0)
    throw fs::filesystem_error("cannot set the permissions of", file, std::error_code(errno, std::generic_category()));
}

}  // namespace vellumar
