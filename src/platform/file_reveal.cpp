#include "platform/file_reveal.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace vellumar::platform {

std::string fileUri(std::string_view absolutePath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char ch : absolutePath) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += ch;
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri;
}

void revealInFileManager(const std::string& path, ProcessLauncher& launcher, std::function<void()> failed) {
  const fs::path absolute = fs::absolute(path).lexically_normal();
  // dbus-send splits array items at commas; the URI has none left after percent-encoding.
  const auto answered = launcher.run({"dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
                                      "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                      "org.freedesktop.FileManager1.ShowItems",
                                      "array:string:" + fileUri(absolute.string()), "string:"});
  if (answered == 0) return;
  launcher.start({"xdg-open", absolute.parent_path().string()}, std::move(failed));
}

}  // namespace vellumar::platform
