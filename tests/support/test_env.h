#pragma once
// Small helpers shared by tests: temporary folders, environment and time-zone scopes.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vellumar::testing {

// A fresh folder under the system temp folder, removed with everything in it at scope end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets (or unsets, with nullptr) an environment variable and restores it at scope end.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Sets TZ (and calls tzset) for the scope.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz);
  ~ScopedTz();

 private:
  std::unique_ptr<ScopedEnv> env_;
};

// The text of the E that call throws, or `nothing` when it throws none; other errors pass on.
template <class E>
std::string thrownText(const std::function<void()>& call, const std::string& nothing) {
  try {
    call();
  } catch (const E& e) {
    return e.what();
  }
  return nothing;
}

// The whole file as bytes; empty when it is missing or cannot be read.
std::string readFile(const std::filesystem::path& path);

// Runs body in a forked child as an ordinary user (uid and gid 65534, when the test runs as the
// superuser, who writes any file) and gives what it returns; nothing when the child cannot become
// one. What a read-only file or folder stops is what an ordinary user meets.
std::optional<std::string> asOrdinaryUser(const std::function<std::string()>& body);

// Where the shared test data lives; empty when the shared folder is absent.
std::filesystem::path sharedDir();

}  // namespace vellumar::testing
