#include "mcp/server/allocator.h"

#include <sqlite3.h>

#include <cstdlib>  // defines __GLIBC__ on the C library that has the setting

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vellumar::mcp {

void keepFreedMemoryForReuse() {
#if defined(__GLIBC__)
  // Fixed values also end the adaptive adjustment, so the behaviour no longer depends on history.
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

void setUpSqliteForOneThread() {
  // Each is refused with SQLITE_MISUSE once SQLite has started; the defaults then stay.
  sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
}

void makeHeapResident(std::size_t bytes) {
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
  void* block = std::malloc(bytes);
  if (!block) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
  // An older kernel refuses the advice: the pages then come one fault at a time, as before.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  std::free(block);  // kept by the heap for what comes next (keepFreedMemoryForReuse)
#else
  (void)bytes;
#endif
}

}  // namespace vellumar::mcp
