// The host program: finds data/app.so beside its own executable (never through the current
// folder), loads it and hands it the command-line arguments without the program path, "--mcp"
// included and in order. The window itself (title "Vellumar", origin 10,10, 1280×720 logical
// pixels, shown with its first frame) is made by the windowed entry in data/app_ui.so; in the
// server mode no window and no UI library exist at all, which is this platform's form of a hidden
// window. The Windows form of this program is in win32/ (cross-built, tested under Wine); its steps
// have no counterpart here: a Linux process already has its parent's standard streams (no console
// to attach), Qt needs no COM, the light or dark choice comes from the platform theme
// (src/platform/qt/system_theme.h) and the title bar belongs to the window manager.
//
// Written against the C library alone: without the C++ runtime library the loader maps, relocates
// and initialises one library fewer before the application code starts (app.so carries its own).
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kAppFile[] = "/data/app.so";

// The path of data/app.so beside the executable, written into `out`; false when the program's
// own folder cannot be found.
bool appPath(char (&out)[PATH_MAX + sizeof kAppFile]) {
  const ssize_t n = readlink("/proc/self/exe", out, PATH_MAX - 1);
  if (n <= 0) return false;
  out[n] = '\0';
  char* slash = std::strrchr(out, '/');
  if (!slash || slash == out) return false;
  std::memcpy(slash, kAppFile, sizeof kAppFile);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  static char path[PATH_MAX + sizeof kAppFile];
  if (!appPath(path)) {
    std::fprintf(stderr, "vellumar: cannot find the program's own folder\n");
    return 1;
  }
  // Lazy: a function is bound on its first call, so a mode pays only for what it uses (the
  // link refuses undefined symbols, so nothing is left to fail later).
  void* handle = dlopen(path, RTLD_LAZY | RTLD_GLOBAL);
  if (!handle) {
    std::fprintf(stderr, "vellumar: cannot load the application code (%s): %s\n", path, dlerror());
    return 1;
  }
  using Entry = int (*)(int, char**);
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "vellumar_entry"));
  if (!entry) {
    std::fprintf(stderr, "vellumar: %s has no entry vellumar_entry\n", path);
    return 1;
  }
  // argv ends with its null pointer already: the arguments after the program path pass as they are.
  const int skip = argc > 0 ? 1 : 0;
  return entry(argc - skip, argv + skip);
}
