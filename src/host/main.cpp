// The host program: finds data/app.so beside its own executable (never through the current
// folder), loads it and hands it the command-line arguments without the program path, "--mcp"
// included and in order. The window itself (title "Vellumar", origin 10,10, 1280×720 logical
// pixels, shown with its first frame) is made by the windowed entry in data/app_ui.so; in the
// server mode no window and no UI library exist at all, which is this platform's form of a hidden
// window. The Windows form of this program is in win32/ (cross-built, tested under Wine); its steps
// have no counterpart here: a Linux process already has its parent's standard streams (no console
// to attach), Qt needs no COM, the light or dark choice comes from the platform theme
// (src/platform/qt/system_theme.h) and the title bar belongs to the window manager.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string executableFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = '\0';
  std::string path(buf);
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = executableFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "vellumar: cannot find the program's own folder\n");
    return 1;
  }
  const std::string appPath = folder + "/data/app.so";
  // Lazy: a function is bound on its first call, so a mode pays only for what it uses (the
  // link refuses undefined symbols, so nothing is left to fail later).
  void* handle = dlopen(appPath.c_str(), RTLD_LAZY | RTLD_GLOBAL);
  if (!handle) {
    std::fprintf(stderr, "vellumar: cannot load the application code (%s): %s\n", appPath.c_str(), dlerror());
    return 1;
  }
  using Entry = int (*)(int, char**);
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "vellumar_entry"));
  if (!entry) {
    std::fprintf(stderr, "vellumar: %s has no entry vellumar_entry\n", appPath.c_str());
    return 1;
  }
  std::vector<char*> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  args.push_back(nullptr);
  return entry(static_cast<int>(args.size() - 1), args.data());
}
