#pragma once
// Opens a web address in the desktop's default browser.
//
//   platform::openAddress("https://example.org/releases/latest");
//
// Started with xdg-open as an argument vector, not waited for. Only http and https addresses are
// handed over, so a file path or another scheme from a server's answer never opens anything else.
// Throws std::invalid_argument for another address, std::runtime_error when xdg-open cannot start;
// `failed` (may be empty) hears, later and on another thread, that xdg-open ended with a failure
// (no browser it could start).
#include <functional>
#include <string>

#include "platform/process_launcher.h"

namespace vellumar::platform {

void openAddress(const std::string& address, ProcessLauncher& launcher = systemLauncher(),
                 std::function<void()> failed = {});

}  // namespace vellumar::platform
