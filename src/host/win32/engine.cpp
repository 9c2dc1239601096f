/*
 * Loads the application library once, by an absolute path built from the data folder and the
 * program's folder, and resolves every export into an EngineLibrary. Engine() keeps that result in
 * a function-local static: the first caller triggers the load, and a failure stays for the life of
 * the process. ViewController wraps an engine and its view. Each of its methods, and
 * GetDpiForMonitor, checks loaded() or a non-null controller before calling through the table, so
 * a missing library yields null handles or the default DPI.
 */
#include "host/win32/engine.h"

#include <cstdio>

#include "host/win32/command_line.h"

namespace vellumar::host {

namespace {

// Adds a backslash only when `folder` has no trailing separator, and an empty folder returns
// `name` as is. For example, (L"data", L"app.so") gives L"data\\app.so".
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  if (folder.back() == L'\\' || folder.back() == L'/') return folder + name;
  return folder + L"\\" + name;
}

std::wstring AbsoluteFromProgramFolder(const std::wstring& path) {
  // A drive letter followed by a colon, or a leading slash or backslash, counts as absolute.
  // Anything else, such as L"data\\assets", is joined to the program's folder.
  const bool absolute = (path.size() > 1 && path[1] == L':') || (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
  return absolute ? path : JoinPath(ProgramFolder(), path);
}

template <typename Fn>
bool Resolve(HMODULE module, const char* name, Fn& target, std::string& missing) {
  // The cast goes through void* to turn the FARPROC into the exact function type. A missing export
  // leaves the target null and appends its name to `missing`, comma-separated, so one message
  // lists them all.
  target = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
  if (!target) missing += missing.empty() ? name : std::string(", ") + name;
  return target != nullptr;
}

EngineLibrary LoadEngineLibrary() {
  EngineLibrary lib;
  const std::wstring path = AbsoluteFromProgramFolder(EngineProject(kDataFolder).appLibraryPath());
  // By full path, and with the library's own folder first for what it needs in turn.
  HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    std::fprintf(stderr, "vellumar: cannot load the application code (%s): error %lu\n", WideToUtf8(path.c_str()).c_str(),
                 ::GetLastError());
    return lib;
  }
  std::string missing;
  Resolve(module, "VellumarEngineCreate", lib.engineCreate, missing);
  Resolve(module, "VellumarEngineDestroy", lib.engineDestroy, missing);
  Resolve(module, "VellumarViewControllerCreate", lib.viewControllerCreate, missing);
  Resolve(module, "VellumarViewControllerDestroy", lib.viewControllerDestroy, missing);
  Resolve(module, "VellumarViewControllerGetEngine", lib.viewControllerGetEngine, missing);
  Resolve(module, "VellumarViewControllerGetView", lib.viewControllerGetView, missing);
  Resolve(module, "VellumarViewControllerForceRedraw", lib.viewControllerForceRedraw, missing);
  Resolve(module, "VellumarViewControllerHandleTopLevelWindowProc", lib.viewControllerHandleTopLevelWindowProc, missing);
  Resolve(module, "VellumarViewGetHWND", lib.viewGetHwnd, missing);
  Resolve(module, "VellumarEngineReloadSystemFonts", lib.engineReloadSystemFonts, missing);
  Resolve(module, "VellumarEngineSetNextFrameCallback", lib.engineSetNextFrameCallback, missing);
  Resolve(module, "VellumarGetDpiForMonitor", lib.getDpiForMonitor, missing);
  Resolve(module, "VellumarEngineGetPluginRegistrar", lib.engineGetPluginRegistrar, missing);
  Resolve(module, "VellumarPluginRegistrarAddChannel", lib.pluginRegistrarAddChannel, missing);
  Resolve(module, "VellumarResyncOutputStreams", lib.resyncOutputStreams, missing);
  // With any export missing, the module is freed and a fresh all-null EngineLibrary is returned,
  // so the pointers already resolved into the freed module are never handed out.
  if (!missing.empty()) {
    std::fprintf(stderr, "vellumar: %s lacks %s\n", WideToUtf8(path.c_str()).c_str(), missing.c_str());
    ::FreeLibrary(module);
    return EngineLibrary{};
  }
  // `module` is set last, so loaded() is true only when every pointer above is non-null.
  lib.module = module;
  return lib;
}

}  // namespace

std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  // Grows the buffer until the returned length fits. A result equal to the buffer size means the
  // path was cut, so the size doubles (260, 520, ...) and the call repeats. A result of zero means
  // failure and gives an empty folder.
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);  // cut off: a long path
  }
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

const EngineLibrary& Engine() {
  // The language runs this initializer once, even if first calls overlap, and a failed load is not
  // retried.
  static const EngineLibrary library = LoadEngineLibrary();
  return library;
}

UINT GetDpiForMonitor(HMONITOR monitor) {
  const EngineLibrary& lib = Engine();
  return lib.loaded() ? lib.getDpiForMonitor(monitor) : USER_DEFAULT_SCREEN_DPI;
}

EngineProject::EngineProject(const std::wstring& dataFolder)
    : assetsPath_(JoinPath(dataFolder, L"assets")),
      icuDataPath_(JoinPath(dataFolder, L"icudtl.dat")),
      appLibraryPath_(JoinPath(dataFolder, L"app.so")) {}

ViewController::ViewController(int width, int height, const EngineProject& project) {
  const EngineLibrary& lib = Engine();
  if (lib.loaded()) {
    const std::wstring assets = AbsoluteFromProgramFolder(project.assetsPath());
    const std::wstring icu = AbsoluteFromProgramFolder(project.icuDataPath());
    const std::wstring library = AbsoluteFromProgramFolder(project.appLibraryPath());
    // `argv` points into the project's strings, and `assets`, `icu` and `library` are locals, so
    // `properties` stays valid only through the engineCreate call below.
    std::vector<const char*> argv;
    argv.reserve(project.entryPointArguments().size());
    for (const std::string& arg : project.entryPointArguments()) argv.push_back(arg.c_str());
    VellumarEngineProperties properties{};
    properties.assets_path = assets.c_str();
    properties.icu_data_path = icu.c_str();
    properties.app_library_path = library.c_str();
    properties.entry_point = project.entryPoint().empty() ? nullptr : project.entryPoint().c_str();
    properties.entry_point_argc = static_cast<int>(argv.size());
    properties.entry_point_argv = argv.empty() ? nullptr : argv.data();
    properties.gpu_preference = project.gpuPreference();
    properties.thread_policy = project.threadPolicy();
    // If view-controller creation fails, `controller_` stays null. The engine is not destroyed
    // here, because the create call takes it over even on failure.
    VellumarEngineRef engine = lib.engineCreate(&properties);
    if (engine) controller_ = lib.viewControllerCreate(width, height, engine);
  }
  if (!controller_) {
    std::fprintf(stderr, "Failed to create view controller.\n");
    std::fflush(stderr);
  }
}

ViewController::~ViewController() {
  if (controller_) Engine().viewControllerDestroy(controller_);
}

VellumarEngineRef ViewController::engine() const {
  return controller_ ? Engine().viewControllerGetEngine(controller_) : nullptr;
}

HWND ViewController::viewWindow() const {
  if (!controller_) return nullptr;
  VellumarViewRef view = Engine().viewControllerGetView(controller_);
  return view ? Engine().viewGetHwnd(view) : nullptr;
}

void ViewController::ForceRedraw() {
  if (controller_) Engine().viewControllerForceRedraw(controller_);
}

void ViewController::ReloadSystemFonts() {
  if (VellumarEngineRef e = engine()) Engine().engineReloadSystemFonts(e);
}

void ViewController::SetNextFrameCallback(VellumarVoidCallback callback, void* userData) {
  if (VellumarEngineRef e = engine()) Engine().engineSetNextFrameCallback(e, callback, userData);
}

std::optional<LRESULT> ViewController::HandleTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                                                LPARAM lparam) {
  if (!controller_) return std::nullopt;
  LRESULT result = 0;
  if (Engine().viewControllerHandleTopLevelWindowProc(controller_, hwnd, message, wparam, lparam, &result)) return result;
  return std::nullopt;
}

}  // namespace vellumar::host
