/*
 * Loads libcurl at run time by double-checked locking. A lock-free acquire read returns the table
 * once it is published. Otherwise the mutex is taken, the read repeated, one of three sonames
 * opened through openFirstLibrary, and each entry point resolved into one function-local static
 * table. curl_global_init then runs before a release store publishes the table's address. The two
 * atomic accesses pair, so a reader that sees the pointer also sees the filled table.
 */
#include "core/net/curl_library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

#include "core/net/http_client.h"
#include "core/utils/shared_library.h"

namespace vellumar::net {

namespace {

std::mutex gLoadMutex;
std::atomic<const CurlLibrary*> gLoaded{nullptr};

}  // namespace

const CurlLibrary& CurlLibrary::get() {
  if (const CurlLibrary* lib = gLoaded.load(std::memory_order_acquire)) return *lib;
  std::lock_guard lock(gLoadMutex);
  // The second read under the lock keeps two threads that both missed the first read from loading
  // twice.
  if (const CurlLibrary* lib = gLoaded.load(std::memory_order_acquire)) return *lib;

  std::string errors;
  // The sonames of Debian's libcurl builds, the development package's own first.
  void* handle = openFirstLibrary({"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl-nss.so.4"}, errors);
  if (!handle) throw HttpError(HttpErrorKind::Unknown, "libcurl is not available: " + errors);

  // Kept for the life of the process: libcurl's global state and handles outlive any one caller.
  static CurlLibrary lib;
  std::string missing;
  resolveSymbol(handle, "curl_global_init", lib.global_init, missing);
  resolveSymbol(handle, "curl_easy_init", lib.easy_init, missing);
  resolveSymbol(handle, "curl_easy_cleanup", lib.easy_cleanup, missing);
  resolveSymbol(handle, "curl_easy_setopt", lib.easy_setopt, missing);
  resolveSymbol(handle, "curl_easy_getinfo", lib.easy_getinfo, missing);
  resolveSymbol(handle, "curl_easy_strerror", lib.easy_strerror, missing);
  resolveSymbol(handle, "curl_multi_init", lib.multi_init, missing);
  resolveSymbol(handle, "curl_multi_cleanup", lib.multi_cleanup, missing);
  resolveSymbol(handle, "curl_multi_add_handle", lib.multi_add_handle, missing);
  resolveSymbol(handle, "curl_multi_remove_handle", lib.multi_remove_handle, missing);
  resolveSymbol(handle, "curl_multi_perform", lib.multi_perform, missing);
  resolveSymbol(handle, "curl_multi_poll", lib.multi_poll, missing);
  resolveSymbol(handle, "curl_multi_info_read", lib.multi_info_read, missing);
  resolveSymbol(handle, "curl_slist_append", lib.slist_append, missing);
  resolveSymbol(handle, "curl_slist_free_all", lib.slist_free_all, missing);
  if (!missing.empty()) {
    dlclose(handle);
    // The partly filled table is reset, so no stale pointer survives into a later attempt.
    lib = CurlLibrary{};
    throw HttpError(HttpErrorKind::Unknown, "libcurl lacks " + missing);
  }
  // On failure nothing is published, so the next get() loads again.
  if (lib.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    throw HttpError(HttpErrorKind::Unknown, "libcurl initialisation failed");
  }
  gLoaded.store(&lib, std::memory_order_release);
  return lib;
}

bool CurlLibrary::loaded() { return gLoaded.load(std::memory_order_acquire) != nullptr; }

}  // namespace vellumar::net
