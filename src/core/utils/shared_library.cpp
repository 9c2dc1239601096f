#include "core/utils/shared_library.h"

#include <dlfcn.h>

namespace vellumar {

void* openFirstLibrary(std::initializer_list<const char*> sonames, std::string& errors) {
  for (const char* soname : sonames) {
    // Local: the library's symbols stay out of the global namespace of the process.
    if (void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL)) return handle;
    const char* e = dlerror();
    if (!errors.empty()) errors += "; ";
    errors += e ? e : soname;
  }
  return nullptr;
}

void* findSymbol(void* handle, const char* name, std::string& missing) {
  void* address = dlsym(handle, name);
  if (!address) missing += missing.empty() ? name : std::string(", ") + name;
  return address;
}

}  // namespace vellumar
