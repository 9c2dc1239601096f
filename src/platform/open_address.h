#pragma once
// Opens a web address in the desktop's default browser.
//
//   platform::openAddress("https://example.org/releases/latest");
//
// Started with xdg-open as an argument vector, not waited for. Only http and https addresses are
// handed over, so a file path or another scheme from a server's answer never opens anything else.
// Throws std::invalid_argument for another address, std::runtime_error when xdg-open cannot start.
#include <string>

#include "platform/process_launcher.h"

namespace vellumar::platform {

void openAddress(const std::string& address, ProcessLauncher& launcher = systemLauncher());

}  // namespace vellumar::platform
