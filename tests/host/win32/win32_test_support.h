#pragma once
// What the Windows host's tests share: private copies of the program, child processes with pipes,
// the test engine's record, and the program's window seen from outside.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vellumar_test {

namespace fs = std::filesystem;

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// The folder of the test program: vellumar.exe and data\app.so (the test engine) lie beside it.
fs::path BuildFolder();

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A copy of the program in a folder of its own: bin\vellumar.exe, and bin\data\app.so unless left out.
struct ProgramCopy {
  fs::path bin;
  fs::path program;
  fs::path record;  // where the test engine writes what it saw
};
ProgramCopy CopyProgram(const fs::path& root, bool withAppLibrary = true);
// The test engine placed as data\app.so inside `folder`.
void CopyTestEngineInto(const fs::path& folder);

struct LaunchOptions {
  std::wstring arguments;                    // the command line after the quoted program path
  std::map<std::wstring, std::wstring> env;  // set on top of this process's environment
  fs::path workingDir;
  std::string input;  // written to standard input, which is then closed
  DWORD creationFlags = 0;
  // Without pipes the standard streams are the null device: for a program whose helpers (a console
  // host) would otherwise keep the pipes open after it ended.
  bool pipes = true;
};

// A started program whose standard streams are pipes to this process.
class Child {
 public:
  Child(const fs::path& program, const LaunchOptions& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return process_ != nullptr; }
  DWORD id() const { return id_; }
  // The exit code; nothing when it did not end in time (it is then ended).
  std::optional<DWORD> Wait(DWORD timeoutMs);
  // Complete only after Wait.
  std::string out() const;
  std::string err() const;

  struct Streams;

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
  // Shared with the reader threads, which a process left behind (a crash handler holding the pipes)
  // may keep waiting: they are then let go instead of joined.
  std::shared_ptr<Streams> streams_;
  std::vector<std::thread> threads_;
};

struct Finished {
  std::optional<DWORD> exitCode;
  std::string out;
  std::string err;
};
// Starts the program and waits for its end.
Finished RunToEnd(const fs::path& program, const LaunchOptions& options, DWORD timeoutMs = 60000);

// The test engine's record: "key=value" lines in the order written.
class Record {
 public:
  explicit Record(const fs::path& file);
  bool has(const std::string& key) const;
  std::optional<std::string> value(const std::string& key) const;
  std::vector<std::string> values(const std::string& key) const;
  // The position of the first line with `key`, or the line count.
  size_t indexOf(const std::string& key) const;
  size_t count(const std::string& key) const { return values(key).size(); }
  const std::vector<std::pair<std::string, std::string>>& lines() const { return lines_; }
  std::string text() const;

 private:
  std::vector<std::pair<std::string, std::string>> lines_;
};

// Polls `condition` every 20 ms; whether it held within the time.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 60000);

// The program's main window, found among the top-level windows of process `processId`.
HWND FindProgramWindow(DWORD processId);

// "x,y,width,height" of a rectangle, as the test engine writes it.
std::string RectText(const RECT& r);

}  // namespace vellumar_test
