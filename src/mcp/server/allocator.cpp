#include "mcp/server/allocator.h"

#include <sqlite3.h>

#include <cstdlib>  // defines __GLIBC__ on the C library that has the setting

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <link.h>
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

namespace {

#if defined(__GLIBC__) && defined(MADV_POPULATE_READ)
struct CodeOf {
  std::uintptr_t address;  // of this function's own code
  bool resident = false;
};

// For the loaded object holding the address: its executable segments made resident; 1 once found,
// which ends the walk.
int populateCodeOf(dl_phdr_info* info, size_t, void* data) {
  auto& code = *static_cast<CodeOf*>(data);
  const std::uintptr_t self = code.address;
  bool mine = false;
  for (int i = 0; i < info->dlpi_phnum && !mine; ++i) {
    const auto& seg = info->dlpi_phdr[i];
    const std::uintptr_t start = info->dlpi_addr + seg.p_vaddr;
    mine = seg.p_type == PT_LOAD && self >= start && self < start + seg.p_memsz;
  }
  if (!mine) return 0;
  code.resident = true;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& seg = info->dlpi_phdr[i];
    if (seg.p_type != PT_LOAD || !(seg.p_flags & PF_X)) continue;
    const std::uintptr_t begin = (info->dlpi_addr + seg.p_vaddr) & ~(page - 1);
    const std::uintptr_t end = (info->dlpi_addr + seg.p_vaddr + seg.p_filesz + page - 1) & ~(page - 1);
    // An older kernel refuses the advice.
    if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_READ) != 0) code.resident = false;
  }
  return 1;
}
#endif

}  // namespace

bool makeCodeResident() {
#if defined(__GLIBC__) && defined(MADV_POPULATE_READ)
  CodeOf code{reinterpret_cast<std::uintptr_t>(&makeCodeResident)};
  dl_iterate_phdr(populateCodeOf, &code);
  return code.resident;
#else
  return false;
#endif
}

}  // namespace vellumar::mcp
