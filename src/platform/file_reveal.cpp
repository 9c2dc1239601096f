/*
 * Reveals a file in the desktop file manager. The path is made absolute and normalised, then the
 * FileManager1 ShowItems call is sent through dbus-send and its answer is waited for. Only when
 * that call fails is the containing folder handed to xdg-open, without waiting.
 */
#include "platform/file_reveal.h"

#include <filesystem>

#include "core/utils/text.h"

namespace fs = std::filesystem;

namespace vellumar::platform {

std::string fileUri(std::string_view absolutePath) { return text::fileUri(absolutePath); }

void revealInFileManager(const std::string& path, ProcessLauncher& launcher, std::function<void()> failed) {
  const fs::path absolute = fs::absolute(path).lexically_normal();
  // dbus-send splits array items at commas; the URI has none left after percent-encoding.
  const auto answered = launcher.run({"dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
                                      "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                      "org.freedesktop.FileManager1.ShowItems",
                                      "array:string:" + fileUri(absolute.string()), "string:"});
  if (answered == 0) return;
  // This fallback opens only the folder, so the file itself is not selected.
  launcher.start({"xdg-open", absolute.parent_path().string()}, std::move(failed));
}

}  // namespace vellumar::platform
