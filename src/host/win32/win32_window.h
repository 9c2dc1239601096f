#pragma once
// A top-level window of the program: created hidden at a logical origin and size scaled by its
// monitor's DPI, with one content window filling its client area, a title bar that follows the
// system's light or dark setting, and optionally the end of the message loop when it closes.
#include <windows.h>

#include <optional>
#include <string>

#include "host/win32/window_geometry.h"

namespace vellumar::host {

class Win32Window {
 public:
  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the native window (not visible) with `title` at `origin` and `size` in logical pixels.
  // False when the window could not be created or `OnWindowCreated` refused.
  bool Create(const std::wstring& title, const Point& origin, const Size& size);
  // Shows the window in its normal state; whether it was visible before.
  bool Show();
  // Removes the native window; the window class goes with the last live object.
  void Destroy();
  // Makes `content` a child that fills the client area and has the keyboard focus.
  void SetContentWindow(HWND content);
  HWND GetWindowHandle() const { return window_handle_; }
  RECT GetClientBounds() const;
  // Whether destroying the window posts the quit message (code 0).
  void SetQuitWhenClosed(bool quitWhenClosed) { quit_when_closed_ = quitWhenClosed; }

  // Sets the dark title bar from the current user's "AppsUseLightTheme"; leaves it when unreadable.
  static void ApplySystemTheme(HWND window);
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

  // The number of live objects and whether the class is registered, for checks of the class's life.
  static int LiveObjectCount();
  static bool ClassRegistered();
  static const wchar_t* ClassName();

 protected:
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
  virtual bool OnWindowCreated();
  virtual void OnWindowDestroying();

 private:
  bool quit_when_closed_ = false;
  HWND window_handle_ = nullptr;
  HWND child_content_ = nullptr;
};

// The current user's "AppsUseLightTheme" (a DWORD); nothing when it is missing or of another type.
std::optional<DWORD> ReadAppsUseLightTheme();
// The dark-mode attribute to set for a theme value: on for 0, off for any other value, none without one.
std::optional<BOOL> DarkModeAttributeFor(std::optional<DWORD> appsUseLightTheme);
// The desktop window manager's immersive dark-mode attribute.
inline constexpr DWORD kImmersiveDarkModeAttribute = 20;

}  // namespace vellumar::host
