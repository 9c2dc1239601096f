/*
 * Implements the shared test helpers: scoped temporary folders, environment and TZ overrides,
 * whole-file reads, a forked run as an ordinary user, and the shared data folder's location.
 */
#include "support/test_env.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <random>

namespace vellumar::testing {

TempDir::TempDir() {
  std::random_device rd;
  // Up to 100 random names are tried; create_directory gives false when the name already exists,
  // so a clash just draws again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto p = std::filesystem::temp_directory_path() / ("vellumar-test-" + std::to_string(rd()));
    if (std::filesystem::create_directory(p)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file leaves the stream failed, so the iterator range is empty and the result is an
  // empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<std::string> asOrdinaryUser(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(fds[0]);
    // Groups and gid are dropped before the uid, because after setuid the process may no longer
    // change them; exit code 4 makes the parent return nothing, and a caller not running as root
    // keeps its own ids.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(4);
    std::string out;
    try {
      out = body();
    } catch (const std::exception& e) {
      out = std::string("threw: ") + e.what();
    }
    for (std::size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[4096];
  // Reads until end of file, which comes once the child's write end is closed at its exit.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return got;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* v = std::getenv(name)) {
    had_ = true;
    old_ = v;
  }
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedTz::ScopedTz(const char* tz) : env_(std::make_unique<ScopedEnv>("TZ", tz)) { tzset(); }
ScopedTz::~ScopedTz() {
  // The variable is restored before tzset, so the C library rereads the earlier TZ rather than the
  // scoped one.
  env_.reset();
  tzset();
}

std::filesystem::path sharedDir() {
#ifdef VELLUMAR_SHARED_DIR
  std::filesystem::path p(VELLUMAR_SHARED_DIR);
  if (std::filesystem::exists(p)) return p;
#endif
  return {};
}

}  // namespace vellumar::testing
