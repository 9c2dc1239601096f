#pragma once
// The host's side of the engine calls: the application library loaded once from the program's own
// folder (never through the current folder or the search path), the project an engine is created
// from, and the view controller that owns a running engine and its view.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/win32/engine_api.h"

namespace vellumar::host {

// The folder beside the program that holds the application library and the engine's files.
inline constexpr wchar_t kDataFolder[] = L"data";

// The folder of the running program, without a trailing separator.
std::wstring ProgramFolder();

// The functions of the application library. Loaded on first use; null members when loading failed.
struct EngineLibrary {
  HMODULE module = nullptr;
  VellumarEngineCreateFn engineCreate = nullptr;
  VellumarEngineDestroyFn engineDestroy = nullptr;
  VellumarViewControllerCreateFn viewControllerCreate = nullptr;
  VellumarViewControllerDestroyFn viewControllerDestroy = nullptr;
  VellumarViewControllerGetEngineFn viewControllerGetEngine = nullptr;
  VellumarViewControllerGetViewFn viewControllerGetView = nullptr;
  VellumarViewControllerForceRedrawFn viewControllerForceRedraw = nullptr;
  VellumarViewControllerHandleTopLevelWindowProcFn viewControllerHandleTopLevelWindowProc = nullptr;
  VellumarViewGetHWNDFn viewGetHwnd = nullptr;
  VellumarEngineReloadSystemFontsFn engineReloadSystemFonts = nullptr;
  VellumarEngineSetNextFrameCallbackFn engineSetNextFrameCallback = nullptr;
  VellumarGetDpiForMonitorFn getDpiForMonitor = nullptr;
  VellumarEngineGetPluginRegistrarFn engineGetPluginRegistrar = nullptr;
  VellumarPluginRegistrarAddChannelFn pluginRegistrarAddChannel = nullptr;
  VellumarResyncOutputStreamsFn resyncOutputStreams = nullptr;

  bool loaded() const { return module != nullptr; }
};

// The library of the project of `kDataFolder` ("data\app.so" beside the program).
// A failure is reported once on standard error and leaves the result unloaded.
const EngineLibrary& Engine();

// The monitor's DPI as the engine reports it; 96 when the library is missing.
UINT GetDpiForMonitor(HMONITOR monitor);

// The value an engine is created from. Paths are relative to the program's folder.
class EngineProject {
 public:
  // The engine's files inside `dataFolder` (relative to the program's folder).
  explicit EngineProject(const std::wstring& dataFolder);

  const std::wstring& assetsPath() const { return assetsPath_; }
  const std::wstring& icuDataPath() const { return icuDataPath_; }
  const std::wstring& appLibraryPath() const { return appLibraryPath_; }
  const std::string& entryPoint() const { return entryPoint_; }
  const std::vector<std::string>& entryPointArguments() const { return entryPointArguments_; }
  void setEntryPointArguments(std::vector<std::string> arguments) { entryPointArguments_ = std::move(arguments); }
  int gpuPreference() const { return gpuPreference_; }
  int threadPolicy() const { return threadPolicy_; }

 private:
  std::wstring assetsPath_;
  std::wstring icuDataPath_;
  std::wstring appLibraryPath_;
  std::string entryPoint_;
  std::vector<std::string> entryPointArguments_;
  int gpuPreference_ = 0;
  int threadPolicy_ = 0;
};

// A running engine and its view. Check `valid()` after construction: the engine or its view may not
// have been created, in which case "Failed to create view controller." went to standard error.
class ViewController {
 public:
  ViewController(int width, int height, const EngineProject& project);
  ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  bool valid() const { return controller_ != nullptr; }
  VellumarEngineRef engine() const;
  HWND viewWindow() const;
  void ForceRedraw();
  void ReloadSystemFonts();
  // Calls `callback` once after the next rendered frame.
  void SetNextFrameCallback(VellumarVoidCallback callback, void* userData);
  // The engine's result when it handled the message.
  std::optional<LRESULT> HandleTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  VellumarViewControllerRef controller_ = nullptr;
};

}  // namespace vellumar::host
