#include "entry/entry.h"

#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace vellumar {

bool isServerMode(int argc, char** argv) {
  for (int i = 0; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], "--mcp") == 0) return true;
  return false;
}

namespace {

// The path of `file` in the folder of app.so itself (so the mode's library is found beside it
// whatever the current folder), written into `out`; false when it does not fit.
bool besideThisLibrary(const char* file, char (&out)[PATH_MAX]) {
  Dl_info info{};
  const char* self = dladdr(reinterpret_cast<void*>(&vellumar_entry), &info) != 0 ? info.dli_fname : nullptr;
  const char* slash = self ? std::strrchr(self, '/') : nullptr;
  const int n = slash ? std::snprintf(out, sizeof out, "%.*s/%s", static_cast<int>(slash - self), self, file)
                      : std::snprintf(out, sizeof out, "./%s", file);
  return n > 0 && static_cast<size_t>(n) < sizeof out;
}

// Loads the mode's library and calls its entry; what stops the start is said on standard error.
int runMode(const char* file, const char* entryName, const char* what, int argc, char** argv) {
  static char path[PATH_MAX];
  if (!besideThisLibrary(file, path)) {
    std::fprintf(stderr, "vellumar: the path of %s is too long\n", file);
    return 1;
  }
  // Lazy: a function is bound on its first call, so a mode pays only for what it uses (the
  // link refuses undefined symbols, so nothing is left to fail later).
  void* handle = dlopen(path, RTLD_LAZY | RTLD_GLOBAL);
  if (!handle) {
    std::fprintf(stderr, "vellumar: cannot load %s (%s): %s\n", what, path, dlerror());
    return 1;
  }
  auto entry = reinterpret_cast<VellumarModeEntry>(dlsym(handle, entryName));
  if (!entry) {
    std::fprintf(stderr, "vellumar: %s has no entry %s\n", path, entryName);
    return 1;
  }
  return entry(argc, argv);
}

}  // namespace
}  // namespace vellumar

extern "C" int vellumar_entry(int argc, char** argv) {
  if (vellumar::isServerMode(argc, argv))
    return vellumar::runMode("app_server.so", "vellumar_server_entry", "the server", argc, argv);
  return vellumar::runMode("app_ui.so", "vellumar_ui_entry", "the user interface", argc, argv);
}
