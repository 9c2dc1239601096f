#include "host/win32/host_window.h"

#include "host/win32/plugins.h"

namespace vellumar::host {

namespace {

void ShowWindowOf(void* window) { static_cast<HostWindow*>(window)->Show(); }

}  // namespace

HostWindow::HostWindow(const EngineProject& project) : project_(project) {}

HostWindow::~HostWindow() {
  view_controller_.reset();
}

bool HostWindow::OnWindowCreated() {
  if (!Win32Window::OnWindowCreated()) return false;
  const RECT frame = GetClientBounds();
  // The view gets the client area, not the outer size.
  view_controller_.reset();
  view_controller_ = std::make_unique<ViewController>(frame.right - frame.left, frame.bottom - frame.top, project_);
  if (!view_controller_->valid() || !view_controller_->engine() || !view_controller_->viewWindow()) return false;
  RegisterPlatformPlugins(view_controller_->engine());
  SetContentWindow(view_controller_->viewWindow());
  // Visible only once there is something to see: no empty frame flashes at start.
  view_controller_->SetNextFrameCallback(&ShowWindowOf, this);
  view_controller_->ForceRedraw();
  return true;
}

void HostWindow::OnWindowDestroying() {
  // The field is cleared before the engine ends, so messages sent meanwhile no longer reach it.
  std::unique_ptr<ViewController> ending = std::move(view_controller_);
  ending.reset();
  Win32Window::OnWindowDestroying();
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (view_controller_) {
    if (const std::optional<LRESULT> result = view_controller_->HandleTopLevelWindowProc(window, message, wparam, lparam))
      return *result;
  }
  if (message == WM_FONTCHANGE && view_controller_) view_controller_->ReloadSystemFonts();
  return Win32Window::HandleMessage(window, message, wparam, lparam);
}

void RegisterPlatformPlugins(VellumarEngineRef engine) {
  const EngineLibrary& lib = Engine();
  if (!lib.loaded() || !engine) return;
  FileDialogPluginRegisterWithRegistrar(lib.engineGetPluginRegistrar(engine, kFileDialogPluginName));
  SecureStoragePluginRegisterWithRegistrar(lib.engineGetPluginRegistrar(engine, kSecureStoragePluginName));
}

}  // namespace vellumar::host
