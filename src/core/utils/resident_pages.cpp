/*
 * Asks Linux to fault in the whole pages of a buffer at once with MADV_POPULATE_WRITE. Where the
 * system or its headers lack that advice, the function does nothing.
 */
#include "core/utils/resident_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vellumar {

void makePagesResident(void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  // Small buffers fault in a few pages: not worth a call.
  constexpr std::size_t kWorthIt = 64 * 1024;
  if (!data || size < kWorthIt) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // begin is rounded up and end rounded down. With 4096-byte pages, data 0x1010 and size 0x3000
  // give 0x2000..0x4000, and the partial pages at both ends are skipped.
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace vellumar
