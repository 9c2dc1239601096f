/*
 * Implements the top-level window. Create registers the shared class on first use, scales the
 * logical rectangle by the monitor's DPI and passes `this` through CreateWindowExW.
 * WindowProcedure then routes each message to the object stored in the window's user data. A count
 * of live objects decides when Destroy may unregister the class. Subclasses hook in through
 * OnWindowCreated at the end of Create, OnWindowDestroying at the start of every Destroy, and
 * HandleMessage, whose base handles sizing, focus, DPI and theme changes.
 */
#include "host/win32/win32_window.h"

#include <dwmapi.h>

#include "host/win32/engine.h"
#include "host/win32/resource.h"

namespace vellumar::host {

namespace {

constexpr wchar_t kWindowClassName[] = L"VELLUMAR_WINDOW";
constexpr wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kThemeValue[] = L"AppsUseLightTheme";

// Counts constructed objects that are not yet destroyed, not native windows; the class is
// unregistered only when this count reaches 0.
int g_live_objects = 0;

// Allocated on first use, so no window of the process registers the class before it needs it.
bool& RegisteredFlag() {
  static bool registered = false;
  return registered;
}

// Older systems lack it; where it exists, the caption and frame follow the monitor's DPI too.
void EnableFullDpiSupportIfAvailable(HWND window) {
  HMODULE user32 = ::LoadLibraryW(L"User32.dll");
  if (!user32) return;
  using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
  auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
      reinterpret_cast<void*>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (enable) enable(window);
  ::FreeLibrary(user32);
}

void RegisterWindowClass() {
  WNDCLASSW windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = Win32Window::WindowProcedure;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = nullptr;
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = kWindowClassName;
  ::RegisterClassW(&windowClass);
}

bool UnregisterWindowClass() { return ::UnregisterClassW(kWindowClassName, ::GetModuleHandleW(nullptr)) != FALSE; }

Win32Window* ObjectOf(HWND window) {
  return reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace

std::optional<DWORD> ReadAppsUseLightTheme() {
  DWORD value = 0;
  DWORD size = sizeof value;
  const LSTATUS status =
      ::RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kThemeValue, RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

std::optional<BOOL> DarkModeAttributeFor(std::optional<DWORD> appsUseLightTheme) {
  if (!appsUseLightTheme) return std::nullopt;
  // A value of 0 means the user chose dark apps, so the attribute is TRUE. A value of 1 gives
  // FALSE, which turns a dark title bar back to light.
  return *appsUseLightTheme == 0 ? TRUE : FALSE;
}

Win32Window::Win32Window() { ++g_live_objects; }

Win32Window::~Win32Window() {
  --g_live_objects;
  Destroy();
}

int Win32Window::LiveObjectCount() { return g_live_objects; }
bool Win32Window::ClassRegistered() { return RegisteredFlag(); }
const wchar_t* Win32Window::ClassName() { return kWindowClassName; }

bool Win32Window::Create(const std::wstring& title, const Point& origin, const Size& size) {
  // Destroying first lets Create run again on the same object: the old window and its
  // OnWindowDestroying go before the new window exists.
  Destroy();
  bool& registered = RegisteredFlag();
  if (!registered) {
    RegisterWindowClass();
    registered = true;
  }
  const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
  HMONITOR monitor = ::MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
  // The DPI comes from the monitor nearest the origin, because the window does not yet exist to
  // report its own.
  const ScaledRect scaled = ScaleToDpi(origin, size, GetDpiForMonitor(monitor));
  HWND window = ::CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, scaled.x, scaled.y,
                                  scaled.width, scaled.height, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
  if (!window) return false;
  ApplySystemTheme(window);
  // The window is still hidden here. On a false return the native window remains until Destroy
  // removes it.
  return OnWindowCreated();
}

bool Win32Window::Show() { return ::ShowWindow(window_handle_, SW_SHOWNORMAL) != 0; }

void Win32Window::Destroy() {
  OnWindowDestroying();
  if (window_handle_) {
    // The handle is cleared before DestroyWindow, so the Destroy that WM_DESTROY triggers finds no
    // handle and does not destroy the window a second time.
    HWND window = window_handle_;
    window_handle_ = nullptr;
    ::DestroyWindow(window);
  }
  // Inside WM_DESTROY the window still exists and the class cannot go yet: the flag stays set, and
  // the Destroy that destroyed the window tries again once it is gone.
  if (g_live_objects == 0 && RegisteredFlag() && UnregisterWindowClass()) RegisteredFlag() = false;
}

void Win32Window::SetContentWindow(HWND content) {
  child_content_ = content;
  ::SetParent(content, window_handle_);
  const RECT frame = GetClientBounds();
  ::MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
  ::SetFocus(child_content_);
}

RECT Win32Window::GetClientBounds() const {
  RECT frame{};
  ::GetClientRect(window_handle_, &frame);
  return frame;
}

void Win32Window::ApplySystemTheme(HWND window) {
  const std::optional<BOOL> dark = DarkModeAttributeFor(ReadAppsUseLightTheme());
  if (!dark) return;
  const BOOL value = *dark;
  ::DwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &value, sizeof value);
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  // WM_NCCREATE carries the creation parameters. From here on ObjectOf finds the object, and any
  // message that arrives before it goes to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* that = static_cast<Win32Window*>(create->lpCreateParams);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(that));
    EnableFullDpiSupportIfAvailable(window);
    that->window_handle_ = window;
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  if (Win32Window* that = ObjectOf(window)) return that->HandleMessage(window, message, wparam, lparam);
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  switch (message) {
    case WM_DESTROY:
      // Cleared first so the Destroy below skips DestroyWindow for the window already going away.
      window_handle_ = nullptr;
      Destroy();
      if (quit_when_closed_) ::PostQuitMessage(0);
      return 0;
    case WM_DPICHANGED: {
      // The system suggests a rectangle for the new DPI. Applying it resizes the window, and the
      // WM_SIZE that follows resizes the content to match.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (child_content_) {
        const RECT frame = GetClientBounds();
        ::MoveWindow(child_content_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
      }
      return 0;
    case WM_ACTIVATE:
      // Activation hands the keyboard focus to the content window, so the engine's view gets key
      // input.
      if (child_content_) ::SetFocus(child_content_);
      return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplySystemTheme(window);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

bool Win32Window::OnWindowCreated() { return true; }

void Win32Window::OnWindowDestroying() {}

}  // namespace vellumar::host
