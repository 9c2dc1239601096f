#include "entry/entry.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "entry/server_entry.h"

namespace vellumar {

bool isServerMode(int argc, char** argv) {
  for (int i = 0; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], "--mcp") == 0) return true;
  return false;
}

namespace {

// The folder of app.so itself, so app_ui.so is found beside it whatever the current folder.
std::string ownFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&vellumar_entry), &info) == 0 || !info.dli_fname) return ".";
  std::string path = info.dli_fname;
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

int runWindowed(int argc, char** argv) {
  const std::string uiPath = ownFolder() + "/app_ui.so";
  // Lazy: a function is bound on its first call, so a mode pays only for what it uses (the
  // link refuses undefined symbols, so nothing is left to fail later).
  void* handle = dlopen(uiPath.c_str(), RTLD_LAZY | RTLD_GLOBAL);
  if (!handle) {
    std::fprintf(stderr, "vellumar: cannot load the user interface (%s): %s\n", uiPath.c_str(), dlerror());
    return 1;
  }
  auto entry = reinterpret_cast<VellumarUiEntry>(dlsym(handle, "vellumar_ui_entry"));
  if (!entry) {
    std::fprintf(stderr, "vellumar: %s has no entry vellumar_ui_entry\n", uiPath.c_str());
    return 1;
  }
  return entry(argc, argv);
}

}  // namespace
}  // namespace vellumar

extern "C" int vellumar_entry(int argc, char** argv) {
  if (vellumar::isServerMode(argc, argv)) return vellumar::runServerMode();
  return vellumar::runWindowed(argc, argv);
}
