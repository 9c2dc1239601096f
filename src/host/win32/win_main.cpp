// The Windows form of the program `vellumar`: prepares the process (console, COM), makes the one
// main window with the application library's engine inside it, passes the command-line arguments on
// and runs the message loop. With "--mcp" the window stays hidden and the application code serves
// agents on the standard streams instead (it also ends the process then).
#include <windows.h>
#include <objbase.h>

#include <string>
#include <utility>
#include <vector>

#include "host/win32/command_line.h"
#include "host/win32/console.h"
#include "host/win32/engine.h"
#include "host/win32/host_window.h"

int APIENTRY wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, wchar_t* /*commandLine*/, int /*showCommand*/) {
  using namespace vellumar::host;
  AttachParentConsole();
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  EngineProject project(kDataFolder);
  std::vector<std::string> arguments = CommandLineToUtf8();
  const bool serverMode = IsServerMode(arguments);
  project.setEntryPointArguments(std::move(arguments));

  int exitCode = 0;
  {
    HostWindow window(project);
    if (!window.Create(L"Vellumar", Point{10, 10}, Size{1280, 720})) {
      exitCode = 1;
    } else {
      window.SetQuitWhenClosed(true);
      if (serverMode) ::ShowWindow(window.GetWindowHandle(), SW_HIDE);
      MSG message;
      while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
      ::CoUninitialize();
    }
  }
  return exitCode;
}
