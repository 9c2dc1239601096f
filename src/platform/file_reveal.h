#pragma once
// Shows a file selected in the desktop's file manager.
//
//   platform::revealInFileManager("/home/u/.local/share/norrowen/Vellumar/ledger.sqlite");
//
// First the file manager's D-Bus service (org.freedesktop.FileManager1.ShowItems, through the
// dbus-send program, waiting at most 5 seconds for its answer); when no file manager answers, the
// folder holding the file is opened with xdg-open, which is not waited for. Both are started with an
// argument vector; the path travels as a percent-encoded file URI or an absolute path, so it can
// neither be read as an option nor split. Throws std::runtime_error when xdg-open cannot be started;
// `failed` (may be empty) hears, later and on another thread, that xdg-open ended with a failure
// (no file manager it could start).
#include <functional>
#include <string>
#include <string_view>

#include "platform/process_launcher.h"

namespace vellumar::platform {

void revealInFileManager(const std::string& path, ProcessLauncher& launcher = systemLauncher(),
                         std::function<void()> failed = {});

// "file://" + the absolute path with every byte outside A-Z a-z 0-9 - . _ ~ / percent-encoded.
std::string fileUri(std::string_view absolutePath);

}  // namespace vellumar::platform
