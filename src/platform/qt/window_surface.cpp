#include "platform/qt/window_surface.h"

#include <QBackingStore>
#include <QImage>
#include <QWidget>

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vellumar::platform {

void WindowSurface::prepare(QWidget* window) {
  QBackingStore* store = window ? window->backingStore() : nullptr;
  const auto* image = store ? dynamic_cast<const QImage*>(store->paintDevice()) : nullptr;
  if (!image || image->isNull()) return;
  const uchar* bits = image->constBits();
  const qsizetype bytes = image->sizeInBytes();
  if (bits == bits_ && bytes == bytes_) return;
  bits_ = bits;
  bytes_ = bytes;
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  // One call gives every page (Linux 5.14 and later; an older kernel refuses it, and the pages
  // come at their first writes as before). It writes nothing: the paint that follows fills them.
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<uintptr_t>(bits) & ~(page - 1);
  const auto to = reinterpret_cast<uintptr_t>(bits) + static_cast<uintptr_t>(bytes);
  (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
}

}  // namespace vellumar::platform
