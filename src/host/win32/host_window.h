#pragma once
// The main window: a Win32Window that hosts the engine's view, offers every message to the engine
// first and becomes visible with the engine's first rendered frame.
#include <memory>

#include "host/win32/engine.h"
#include "host/win32/win32_window.h"

namespace vellumar::host {

class HostWindow : public Win32Window {
 public:
  explicit HostWindow(const EngineProject& project);
  ~HostWindow() override;

 protected:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
  bool OnWindowCreated() override;
  void OnWindowDestroying() override;

 private:
  EngineProject project_;
  std::unique_ptr<ViewController> view_controller_;
};

// Hands the native plugins (file dialogs first, then secure storage) their registrars.
void RegisterPlatformPlugins(VellumarEngineRef engine);

}  // namespace vellumar::host
