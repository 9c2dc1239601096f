// A helper of the console test: started without a console of its own, it gives itself one through
// the host's CreateDebugConsole and writes a line on each standard stream. The exit code tells where
// the streams point afterwards: 0 when both reach the new console.
#include <windows.h>
#include <io.h>

#include <cstdio>

#include "host/win32/console.h"

namespace {

// Console output works only on a console: not on a pipe, a file or the null device.
bool OnConsole(FILE* stream) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD written = 0;
  return handle != INVALID_HANDLE_VALUE && ::WriteConsoleW(handle, L"console probe\n", 14, &written, nullptr) &&
         written == 14;
}

}  // namespace

int wmain() {
  if (::GetConsoleCP() != 0) return 3;  // a console was there already
  vellumar::host::CreateDebugConsole();
  std::printf("console probe: standard output\n");
  std::fflush(stdout);
  std::fprintf(stderr, "console probe: standard error\n");
  std::fflush(stderr);
  return OnConsole(stdout) && OnConsole(stderr) ? 0 : 2;
}
