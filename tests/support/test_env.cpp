#include "support/test_env.h"

#include <ctime>
#include <fstream>
#include <iterator>
#include <random>

namespace vellumar::testing {

TempDir::TempDir() {
  std::random_device rd;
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
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
