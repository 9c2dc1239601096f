#pragma once
// A system library opened with dlopen on first use instead of linked: what a mode of the program
// never calls, it never pays to load (the server mode needs neither libcurl nor libcrypto).
//
//   std::string errors;
//   void* h = openFirstLibrary({"libfoo.so.2", "libfoo.so.1"}, errors);   // nullptr: errors says why
//   std::string missing;
//   resolveSymbol(h, "foo_init", lib.init, missing);                      // missing lists what lacked
#include <initializer_list>
#include <string>

namespace vellumar {

// The first of `sonames` that loads, its symbols kept local to the caller; nullptr when none
// does, with the loader's messages in `errors`.
void* openFirstLibrary(std::initializer_list<const char*> sonames, std::string& errors);

// The address of `name` in `handle`, nullptr when it lacks it (the name is then added to `missing`).
void* findSymbol(void* handle, const char* name, std::string& missing);

template <class Fn>
void resolveSymbol(void* handle, const char* name, Fn& slot, std::string& missing) {
  slot = reinterpret_cast<Fn>(findSymbol(handle, name, missing));
}

}  // namespace vellumar
