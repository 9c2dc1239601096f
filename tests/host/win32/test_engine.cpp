// A stand-in for the application library (data\app.so) in the Windows host's tests: a small engine
// that makes its view as a child window, reports its first frame after a redraw, answers the host's
// calls and writes what it saw, one "key=value" line each, to the file named by
// VELLUMAR_TEST_ENGINE_RECORD. Like the real application code it serves on the standard streams and
// renders nothing when "--mcp" is among its arguments: it echoes each input line as "server: " and
// the line, and ends the process with exit code 0 at the end of input.
//
// Requests, by environment variable:
//   VELLUMAR_TEST_ENGINE_FAIL=engine|view   creating the engine or its view fails
//   VELLUMAR_TEST_ENGINE_DPI=N              every monitor reports N DPI
//   VELLUMAR_TEST_ENGINE_SHOW_EARLY=1       the redraw shows the top-level window itself
//   VELLUMAR_TEST_ENGINE_CLOSE_AFTER_FRAME=1  the first frame is followed by closing the window
#include <windows.h>
#include <objbase.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/win32/engine_api.h"
#include "test_engine_messages.h"

// Each engine function is exported with its plain C name, so the host can find it by that name.
#define ENGINE_EXPORT extern "C" __declspec(dllexport)

// The registrar holds only its name, which prefixes each channel line.
struct VellumarPluginRegistrar {
  std::string name;
};

// serverMode is set when any argument equals "--mcp" exactly. nextFrame holds a callback for one
// frame at a time. The map keeps one registrar per name.
struct VellumarEngine {
  std::vector<std::string> arguments;
  bool serverMode = false;
  VellumarVoidCallback nextFrame = nullptr;
  void* nextFrameData = nullptr;
  std::map<std::string, std::unique_ptr<VellumarPluginRegistrar>> registrars;
};

struct VellumarView {
  HWND window = nullptr;
};

// The controller owns the engine. The view is held by value, so the pointer GetView returns lives
// as long as the controller.
struct VellumarViewController {
  std::unique_ptr<VellumarEngine> engine;
  VellumarView view;
};

namespace {

// ForceRedraw posts both messages in this order, so the loop line comes before the frame. Neither
// is handled until the host pumps messages.
constexpr UINT kLoopMessage = WM_APP + 1;   // the first turn of the host's message loop
constexpr UINT kFrameMessage = WM_APP + 2;  // a frame is due
constexpr wchar_t kViewClass[] = L"VellumarTestEngineView";

// The lock orders Record calls from the main thread and the server thread. Serve waits on
// g_loopStarted, and g_controller is the live controller that TopLevel and RenderFrame read.
CRITICAL_SECTION g_recordLock;
HANDLE g_loopStarted = nullptr;
VellumarViewController* g_controller = nullptr;

// The first call measures the text including its terminator, hence n - 1 bytes. Null text, empty
// text or a failed measurement gives an empty string.
std::string Utf8(const wchar_t* text) {
  if (!text || !*text) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring Env(const wchar_t* name) {
  wchar_t buf[1024];
  const DWORD n = ::GetEnvironmentVariableW(name, buf, 1024);
  // A missing variable, or one of 1024 characters or more (where the call returns the size it
  // needs), counts as empty.
  return n > 0 && n < 1024 ? std::wstring(buf, n) : std::wstring();
}

bool Requested(const wchar_t* name) { return Env(name) == L"1"; }

// Opens, appends and closes for each line, sharing read access, so the test can read the file
// while the child runs. Lines already written survive ExitProcess. Without a record path nothing
// is written.
void Record(const std::string& line) {
  const std::wstring path = Env(L"VELLUMAR_TEST_ENGINE_RECORD");
  if (path.empty()) return;
  ::EnterCriticalSection(&g_recordLock);
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    const std::string text = line + "\n";
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
  }
  ::LeaveCriticalSection(&g_recordLock);
}

// Nothing without a controller. If the root is the view itself, the host has not yet taken it in,
// and RecordWindow writes parent=none.
HWND TopLevel() { return g_controller ? ::GetAncestor(g_controller->view.window, GA_ROOT) : nullptr; }

// Gives width and height, not right and bottom: {10,10,1290,730} becomes "10,10,1280,720".
std::string RectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) + "," +
         std::to_string(r.bottom - r.top);
}

// What the top-level window looks like right now, as record lines with `prefix`.
void RecordWindow(const std::string& prefix) {
  HWND top = TopLevel();
  if (!top || top == g_controller->view.window) {
    Record(prefix + ".parent=none");
    return;
  }
  wchar_t title[256] = {};
  ::GetWindowTextW(top, title, 256);
  RECT outer{}, client{}, view{};
  ::GetWindowRect(top, &outer);
  ::GetClientRect(top, &client);
  ::GetClientRect(g_controller->view.window, &view);
  Record(prefix + ".visible=" + (::IsWindowVisible(top) ? "1" : "0"));
  Record(prefix + ".title=" + Utf8(title));
  Record(prefix + ".rect=" + RectText(outer));
  Record(prefix + ".client=" + RectText(client));
  Record(prefix + ".view=" + RectText(view));
  Record(prefix + ".class_icon=" + (::GetClassLongPtrW(top, GCLP_HICON) ? "1" : "0"));
}

// The callback is cleared before it is called, so each SetNextFrameCallback fires once. The close
// is posted only after frame.after has been recorded, so that state is the frame's own.
void RenderFrame() {
  VellumarEngine* engine = g_controller->engine.get();
  Record("frame.visible_before=" + std::string(::IsWindowVisible(TopLevel()) ? "1" : "0"));
  if (engine->nextFrame) {
    VellumarVoidCallback callback = engine->nextFrame;
    engine->nextFrame = nullptr;
    callback(engine->nextFrameData);
  }
  RecordWindow("frame.after");
  if (Requested(L"VELLUMAR_TEST_ENGINE_CLOSE_AFTER_FRAME")) ::PostMessageW(TopLevel(), WM_CLOSE, 0, 0);
}

LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(window, &paint);
      // The brush is made for each paint and deleted at once, so none are kept between paints.
      HBRUSH brush = ::CreateSolidBrush(RGB(0xE8, 0xEF, 0xFD));
      ::FillRect(dc, &paint.rcPaint, brush);
      ::DeleteObject(brush);
      ::SetBkMode(dc, TRANSPARENT);
      RECT r{};
      ::GetClientRect(window, &r);
      ::DrawTextW(dc, L"test engine view", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      ::EndPaint(window, &paint);
      return 0;
    }
    case kLoopMessage:
      // Written on the first message the host's loop delivers. The event then lets Serve write its
      // closing lines.
      Record("loop.visible=" + std::string(::IsWindowVisible(TopLevel()) ? "1" : "0"));
      ::SetEvent(g_loopStarted);
      return 0;
    case kFrameMessage:
      // No frame is drawn without a controller or in server mode, so frame lines never appear in
      // server mode.
      if (g_controller && !g_controller->engine->serverMode) RenderFrame();
      return 0;
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

// The server mode of the stand-in: echo each line, end the process at the end of input.
DWORD WINAPI Serve(void*) {
  // Reads in 4096-byte chunks and keeps a partial line in pending until its newline arrives; a
  // last line with no newline is never echoed. The loop stops at end of input (n is 0) or at a
  // failed read.
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  std::string pending;
  char buf[4096];
  DWORD n = 0;
  while (in && in != INVALID_HANDLE_VALUE && ::ReadFile(in, buf, sizeof buf, &n, nullptr) && n > 0) {
    pending.append(buf, n);
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string reply = "server: " + pending.substr(0, end) + "\n";
      pending.erase(0, end + 1);
      DWORD written = 0;
      ::WriteFile(out, reply.data(), static_cast<DWORD>(reply.size()), &written, nullptr);
    }
  }
  // The host's loop must have run (and hidden the window) before the verdict is written.
  ::WaitForSingleObject(g_loopStarted, 20000);
  Record("server.visible=" + std::string(::IsWindowVisible(TopLevel()) ? "1" : "0"));
  Record("server.end");
  ::ExitProcess(0);
}

UINT SystemDpi(HMONITOR monitor) {
  // GetDpiForMonitor is looked up at run time. If it is missing, fails or gives 0, the screen's
  // LOGPIXELSX is used instead, and 96 if that is not positive.
  if (HMODULE shcore = ::LoadLibraryW(L"shcore.dll")) {
    using Fn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    auto get = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(shcore, "GetDpiForMonitor")));
    UINT x = 0, y = 0;
    const bool ok = get && SUCCEEDED(get(monitor, 0 /* effective */, &x, &y)) && x > 0;
    ::FreeLibrary(shcore);
    if (ok) return x;
  }
  HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    ::InitializeCriticalSection(&g_recordLock);
    // Made when the library is loaded, before any export can run. The event is manual-reset and
    // starts unset.
    g_loopStarted = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  return TRUE;
}

ENGINE_EXPORT VellumarEngineRef VellumarEngineCreate(const VellumarEngineProperties* properties) {
  if (Env(L"VELLUMAR_TEST_ENGINE_FAIL") == L"engine") {
    Record("engine.create=failed");
    return nullptr;
  }
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  // The call fails on a thread without COM, recorded as "none"; the main or any other
  // single-threaded apartment counts as "sta".
  const HRESULT apartment = ::CoGetApartmentType(&type, &qualifier);
  Record(std::string("engine.apartment=") + (FAILED(apartment) ? "none" : type == APTTYPE_MAINSTA || type == APTTYPE_STA ? "sta" : "other"));
  Record("engine.assets=" + Utf8(properties->assets_path));
  Record("engine.icu=" + Utf8(properties->icu_data_path));
  Record("engine.library=" + Utf8(properties->app_library_path));
  Record("engine.entry_point=" + std::string(properties->entry_point ? properties->entry_point : ""));
  Record("engine.options=" + std::to_string(properties->gpu_preference) + "," + std::to_string(properties->thread_policy));
  Record("engine.dpi_awareness=" +
         std::to_string(static_cast<int>(::GetAwarenessFromDpiAwarenessContext(::GetThreadDpiAwarenessContext()))));
  Record("engine.argc=" + std::to_string(properties->entry_point_argc));
  auto engine = std::make_unique<VellumarEngine>();
  for (int i = 0; i < properties->entry_point_argc; ++i) {
    engine->arguments.emplace_back(properties->entry_point_argv[i]);
    Record("arg=" + engine->arguments.back());
    // Only an exact match sets server mode, so "--MCP" or "--mcp=1" leave it off.
    if (engine->arguments.back() == "--mcp") engine->serverMode = true;
  }
  // Ownership passes to the caller as a raw pointer until the view controller or Destroy takes it
  // back.
  return engine.release();
}

ENGINE_EXPORT BOOL VellumarEngineDestroy(VellumarEngineRef engine) {
  delete engine;
  return TRUE;
}

ENGINE_EXPORT VellumarViewControllerRef VellumarViewControllerCreate(int width, int height, VellumarEngineRef engine) {
  // The engine is owned from here, so it is deleted on every failure path below as well.
  std::unique_ptr<VellumarEngine> owned(engine);
  if (!owned) return nullptr;
  if (Env(L"VELLUMAR_TEST_ENGINE_FAIL") == L"view") {
    Record("view.create=failed");
    return nullptr;
  }
  HINSTANCE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ViewProcedure), &module);
  WNDCLASSW viewClass{};
  viewClass.lpfnWndProc = ViewProcedure;
  viewClass.hInstance = module;
  viewClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  viewClass.lpszClassName = kViewClass;
  ::RegisterClassW(&viewClass);
  // Like a real engine's view: a child with no parent of its own until the host takes it in.
  HWND view = ::CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE, nullptr,
                                module, nullptr);
  if (!view) {
    Record("view.create=error " + std::to_string(::GetLastError()));
    return nullptr;
  }
  Record("view.size=" + std::to_string(width) + "x" + std::to_string(height));
  auto controller = std::make_unique<VellumarViewController>();
  controller->engine = std::move(owned);
  controller->view.window = view;
  g_controller = controller.get();
  // The server thread starts only once g_controller is set, so its TopLevel calls have a
  // controller. Closing the handle does not stop the thread.
  if (g_controller->engine->serverMode) ::CloseHandle(::CreateThread(nullptr, 0, Serve, nullptr, 0, nullptr));
  return controller.release();
}

ENGINE_EXPORT void VellumarViewControllerDestroy(VellumarViewControllerRef controller) {
  Record("view.destroyed");
  // Cleared first, so a frame message arriving later finds no controller.
  if (g_controller == controller) g_controller = nullptr;
  ::DestroyWindow(controller->view.window);
  delete controller;
}

ENGINE_EXPORT VellumarEngineRef VellumarViewControllerGetEngine(VellumarViewControllerRef controller) {
  return controller->engine.get();
}

ENGINE_EXPORT VellumarViewRef VellumarViewControllerGetView(VellumarViewControllerRef controller) {
  return &controller->view;
}

ENGINE_EXPORT void VellumarViewControllerForceRedraw(VellumarViewControllerRef controller) {
  Record("redraw");
  // With SHOW_EARLY the window is shown before the loop and frame messages are posted, so the
  // host's later hiding is what gets recorded.
  if (Requested(L"VELLUMAR_TEST_ENGINE_SHOW_EARLY")) ::ShowWindow(TopLevel(), SW_SHOWNORMAL);
  ::PostMessageW(controller->view.window, kLoopMessage, 0, 0);
  ::PostMessageW(controller->view.window, kFrameMessage, 0, 0);
}

ENGINE_EXPORT BOOL VellumarViewControllerHandleTopLevelWindowProc(VellumarViewControllerRef, HWND, UINT message,
                                                                 WPARAM wparam, LPARAM, LRESULT* result) {
  // Show and font-change messages are recorded but not claimed, so the host still handles them.
  // Only the test message is claimed, with its answer put in *result.
  if (message == WM_SHOWWINDOW && wparam) Record("top.shown");
  if (message == WM_FONTCHANGE) Record("top.fontchange");
  if (message == vellumar_test::kEngineTakesThisMessage) {
    *result = vellumar_test::kEngineAnswer;
    return TRUE;
  }
  return FALSE;
}

ENGINE_EXPORT HWND VellumarViewGetHWND(VellumarViewRef view) { return view->window; }

ENGINE_EXPORT void VellumarEngineReloadSystemFonts(VellumarEngineRef) { Record("fonts.reloaded"); }

ENGINE_EXPORT void VellumarEngineSetNextFrameCallback(VellumarEngineRef engine, VellumarVoidCallback callback,
                                                      void* userData) {
  Record("frame.callback");
  // A new callback replaces any earlier one that has not yet fired.
  engine->nextFrame = callback;
  engine->nextFrameData = userData;
}

ENGINE_EXPORT UINT VellumarGetDpiForMonitor(HMONITOR monitor) {
  const std::wstring requested = Env(L"VELLUMAR_TEST_ENGINE_DPI");
  // The request is read as a decimal number; text with no leading digits gives 0.
  const UINT dpi = requested.empty() ? SystemDpi(monitor) : static_cast<UINT>(std::wcstoul(requested.c_str(), nullptr, 10));
  Record("dpi=" + std::to_string(dpi));
  return dpi;
}

ENGINE_EXPORT VellumarPluginRegistrarRef VellumarEngineGetPluginRegistrar(VellumarEngineRef engine, const char* name) {
  Record(std::string("registrar=") + name);
  // operator[] makes an empty slot for a new name, so asking twice for one name returns the same
  // registrar, though each call writes a record line.
  auto& registrar = engine->registrars[name];
  if (!registrar) registrar = std::make_unique<VellumarPluginRegistrar>(VellumarPluginRegistrar{name});
  return registrar.get();
}

ENGINE_EXPORT void VellumarPluginRegistrarAddChannel(VellumarPluginRegistrarRef registrar, const char* channel) {
  Record("channel=" + registrar->name + ":" + channel);
}

// Records only that the host asked the engine to follow the new standard streams.
ENGINE_EXPORT void VellumarResyncOutputStreams() { Record("resync"); }
