#include "mcp/server/allocator.h"

#include <sqlite3.h>

#include <cstdlib>  // defines __GLIBC__ on the C library that has the setting

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

}  // namespace vellumar::mcp
