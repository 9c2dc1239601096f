/*
 * Gives the Windows host's tests private copies of the program and its test engine in temporary
 * folders, starts them as child processes with piped standard streams, and reads back the record
 * the engine writes. A Child starts its process in the constructor and hands the pipes to three
 * threads, two readers and one input writer, which share a Streams object with it. Wait must run
 * before out() and err() are complete, and the destructor calls it with no wait when a test did
 * not. RunToEnd bundles that sequence, Record parses the engine's key=value lines, and WaitFor and
 * FindProgramWindow let tests poll and find the program's window by process and class.
 */
#include "win32_test_support.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "host/win32/win32_window.h"

namespace vellumar_test {

std::wstring Wide(const std::string& utf8) {
  // Returns early on empty input because a call with a zero length reports failure; otherwise the
  // first call only measures and the second fills a string of exactly that many characters, with
  // no terminator counted because the length is passed.
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(const std::wstring& wide) {
  // Same two-pass measure-then-fill scheme as Wide, in the other direction.
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

fs::path BuildFolder() {
  // Room for paths longer than MAX_PATH; n is the count of characters copied, without the
  // terminator, so the string is built from exactly those.
  wchar_t path[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  return fs::path(std::wstring(path, n)).parent_path();
}

TempFolder::TempFolder() {
  static std::atomic<int> counter{0};
  // The process id keeps concurrent test processes apart and the counter keeps folders of one
  // process apart, e.g. the second folder in process 1234 is vellumar-host-1234-2; anything left
  // under that name by an earlier process with the same id is cleared first.
  path_ = fs::temp_directory_path() /
          (L"vellumar-host-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempFolder::~TempFolder() {
  // The error_code overload keeps a destructor from throwing when a file is still held open, for
  // example by a child that has not ended.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void CopyTestEngineInto(const fs::path& folder) {
  fs::create_directories(folder / L"data");
  // copy_file with default options fails when the target exists, so this expects a folder without
  // an engine in it.
  fs::copy_file(BuildFolder() / L"data" / L"app.so", folder / L"data" / L"app.so");
}

// The record lies in root, outside bin; withAppLibrary false leaves bin without data\app.so for
// tests of a program that finds no engine.
ProgramCopy CopyProgram(const fs::path& root, bool withAppLibrary) {
  ProgramCopy copy;
  copy.bin = root / L"bin";
  copy.program = copy.bin / L"vellumar.exe";
  copy.record = root / L"record.txt";
  fs::create_directories(copy.bin);
  fs::copy_file(BuildFolder() / L"vellumar.exe", copy.program);
  if (withAppLibrary) CopyTestEngineInto(copy.bin);
  return copy;
}

namespace {

// This process's environment with `overrides` on top, as a block for CreateProcessW.
std::wstring EnvironmentBlock(const std::map<std::wstring, std::wstring>& overrides) {
  std::vector<std::wstring> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  // The block is a run of null-terminated strings that ends with an empty one, which stops the
  // loop.
  for (const wchar_t* p = block; *p; p += std::wcslen(p) + 1) {
    const std::wstring entry(p);
    // The search starts at index 1 because Windows keeps hidden entries whose names begin with
    // '=', such as per-drive folders; a search from 0 would give them an empty name.
    const auto eq = entry.find(L'=', 1);
    const std::wstring name = entry.substr(0, eq);
    const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const auto& o) {
      // Variable names are compared without case, as Windows treats them, so an override of "path"
      // replaces an inherited "Path".
      return ::CompareStringOrdinal(o.first.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL;
    });
    if (!replaced) entries.push_back(entry);
  }
  ::FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : overrides) entries.push_back(name + L"=" + value);
  std::wstring out;
  for (const std::wstring& e : entries) out += e + L'\0';
  // Each entry ends in its own null, and one more null ends the block.
  out += L'\0';
  return out;
}

}  // namespace

struct Child::Streams {
  std::mutex lock;
  std::string out, err;
  // Reaches zero only after every thread has closed its handles and stopped touching the strings;
  // Wait polls it before joining.
  std::atomic<int> pending{3};  // the two readers and the input writer
};

namespace {

// Reads what the pipe holds until it closes, or until `process` has ended and nothing is left: a
// process it started may still hold the pipe (under Wine the desktop process inherits the first
// window's standard handles), and that must not keep the test waiting.
void ReadAll(HANDLE pipe, HANDLE process, std::shared_ptr<Child::Streams> streams, std::string Child::Streams::*into) {
  char buf[4096];
  for (;;) {
    DWORD available = 0;
    // Peeking instead of a blocking ReadFile lets the loop notice the end of the process even
    // while another process still holds the write end; the peek fails once every write end is
    // closed.
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) break;  // closed
    if (available == 0) {
      if (::WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
        // Ended: take what arrived meanwhile, then stop.
        if (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) continue;
        break;
      }
      ::Sleep(5);
      continue;
    }
    DWORD n = 0;
    // Never asks for more than is available, so ReadFile returns at once.
    if (!::ReadFile(pipe, buf, std::min<DWORD>(available, sizeof buf), &n, nullptr) || n == 0) break;
    // Held while appending so out() and err() never copy a string in the middle of an append.
    std::lock_guard<std::mutex> hold(streams->lock);
    ((*streams).*into).append(buf, n);
  }
  ::CloseHandle(pipe);
  ::CloseHandle(process);
  --streams->pending;
}

HANDLE Duplicate(HANDLE process) {
  HANDLE copy = nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), process, ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return copy;
}

}  // namespace

Child::Child(const fs::path& program, const LaunchOptions& options) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!::CreatePipe(&inRead, &inWrite, &inherit, 0) || !::CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !::CreatePipe(&errRead, &errWrite, &inherit, 0))
    throw std::runtime_error("cannot make pipes");
  // The parent's ends must not be inherited: a child holding a copy of inWrite would never see the
  // end of its input.
  for (HANDLE own : {inWrite, outRead, errRead}) ::SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);

  // The null device is opened inheritable only when pipes are off; the pipes are still made and
  // are closed below unused.
  HANDLE nul = options.pipes ? nullptr
                             : ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = options.pipes ? inRead : nul;
  startup.hStdOutput = options.pipes ? outWrite : nul;
  startup.hStdError = options.pipes ? errWrite : nul;
  // The program path is quoted so a space in it does not split the command line.
  std::wstring commandLine = L"\"" + program.wstring() + L"\" " + options.arguments;
  std::wstring environment = EnvironmentBlock(options.env);
  const std::wstring folder = options.workingDir.empty() ? std::wstring() : options.workingDir.wstring();
  PROCESS_INFORMATION info{};
  // Handle inheritance must be on for the child to receive the standard handles; the block is
  // wide, hence CREATE_UNICODE_ENVIRONMENT.
  const BOOL ok = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT | options.creationFlags,
                                   environment.data(), folder.empty() ? nullptr : folder.c_str(), &startup, &info);
  // The parent drops its copies of the child's ends at once; a copy of outWrite kept here would
  // hold the pipe open and the readers would wait for the full time.
  for (HANDLE childs : {inRead, outWrite, errWrite}) ::CloseHandle(childs);
  if (nul) ::CloseHandle(nul);
  // On failure process_ and streams_ stay null: started() is false, out() and err() are empty, and
  // Wait returns nothing.
  if (!ok) {
    for (HANDLE own : {inWrite, outRead, errRead}) ::CloseHandle(own);
    return;
  }
  ::CloseHandle(info.hThread);
  process_ = info.hProcess;
  id_ = info.dwProcessId;
  streams_ = std::make_shared<Streams>();
  threads_.emplace_back(ReadAll, outRead, Duplicate(process_), streams_, &Streams::out);
  threads_.emplace_back(ReadAll, errRead, Duplicate(process_), streams_, &Streams::err);
  // A pipe write can block until the child reads, so input goes from its own thread; closing
  // inWrite then gives the child end of input.
  threads_.emplace_back([inWrite, input = options.input, streams = streams_] {
    DWORD written = 0;
    if (!input.empty()) ::WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    ::CloseHandle(inWrite);
    --streams->pending;
  });
}

std::string Child::out() const {
  if (!streams_) return {};
  std::lock_guard<std::mutex> hold(streams_->lock);
  return streams_->out;
}

std::string Child::err() const {
  if (!streams_) return {};
  std::lock_guard<std::mutex> hold(streams_->lock);
  return streams_->err;
}

std::optional<DWORD> Child::Wait(DWORD timeoutMs) {
  if (!process_) return std::nullopt;
  std::optional<DWORD> result;
  // On timeout the child is ended and given up to 10 s to go, and the result stays empty.
  if (::WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0) {
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    result = code;
  } else {
    ::TerminateProcess(process_, 0xDEAD);
    ::WaitForSingleObject(process_, 10000);
  }
  // process_ and streams_ are set together, so streams_ exists here; readers stuck behind a
  // process left holding the pipes are detached after 10 s, and the shared Streams stays alive for
  // them.
  const bool drained = WaitFor([&] { return streams_->pending == 0; }, 10000);
  for (std::thread& t : threads_) {
    if (drained)
      t.join();
    else
      t.detach();
  }
  threads_.clear();
  ::CloseHandle(process_);
  process_ = nullptr;
  return result;
}

Child::~Child() {
  // A std::thread still joinable at destruction ends the program, so the destructor ends the child
  // at once and lets Wait release the threads.
  if (process_) Wait(0);
}

Finished RunToEnd(const fs::path& program, const LaunchOptions& options, DWORD timeoutMs) {
  Child child(program, options);
  Finished finished;
  // out and err are read only after Wait, when the readers have finished or been let go.
  finished.exitCode = child.Wait(timeoutMs);
  finished.out = child.out();
  finished.err = child.err();
  return finished;
}

Record::Record(const fs::path& file) {
  // Binary mode keeps a '\r' so it is stripped explicitly, which accepts both CRLF and LF; a
  // missing file yields an empty record.
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the first '=' splits, so a value may contain '='; a line without one becomes a key with
    // an empty value.
    const auto eq = line.find('=');
    if (eq == std::string::npos)
      lines_.emplace_back(line, "");
    else
      lines_.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
}

bool Record::has(const std::string& key) const { return indexOf(key) < lines_.size(); }

std::optional<std::string> Record::value(const std::string& key) const {
  const size_t i = indexOf(key);
  if (i == lines_.size()) return std::nullopt;
  return lines_[i].second;
}

std::vector<std::string> Record::values(const std::string& key) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : lines_)
    if (k == key) out.push_back(v);
  return out;
}

// Linear search for the first line with the key, returning the line count when absent, which has()
// and value() test for.
size_t Record::indexOf(const std::string& key) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].first == key) return i;
  return lines_.size();
}

std::string Record::text() const {
  std::string out;
  // Rebuilds the lines with LF endings; a line read without '=' comes back with one.
  for (const auto& [k, v] : lines_) out += k + "=" + v + "\n";
  return out;
}

// The condition is checked before the deadline, so it is always tried at least once, even with a
// timeout of 0; GetTickCount64 does not wrap.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    if (::GetTickCount64() >= end) return false;
    ::Sleep(20);
  }
}

HWND FindProgramWindow(DWORD processId) {
  struct Search {
    DWORD processId;
    HWND found;
  } search{processId, nullptr};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        wchar_t className[64] = {};
        ::GetClassNameW(window, className, 64);
        if (owner == s->processId && std::wstring(className) == vellumar::host::Win32Window::ClassName()) {
          s->found = window;
          // Returning FALSE stops the enumeration at the first match; with none, found stays null.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string RectText(const RECT& r) {
  std::ostringstream out;
  // Origin then size, e.g. left 10, top 10, right 1290, bottom 730 gives "10,10,1280,720".
  out << r.left << "," << r.top << "," << (r.right - r.left) << "," << (r.bottom - r.top);
  return out.str();
}

}  // namespace vellumar_test
