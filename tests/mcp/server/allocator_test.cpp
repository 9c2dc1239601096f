#include "mcp/server/allocator.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace vellumar::mcp {
namespace {

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// A reply-sized block taken and given back again and again, as call after call does.
void takeAndGiveBack(size_t bytes) {
  std::unique_ptr<char[]> block(new char[bytes]);
  std::memset(block.get(), 1, bytes);
  volatile char sink = block[bytes - 1];
  (void)sink;
}

TEST(ServerAllocator, AReplySizedBlockIsFaultedInOnceNotForEveryCall) {
#if defined(__GLIBC__)
  keepFreedMemoryForReuse();
  constexpr size_t kBlock = 8u << 20;  // 2,048 pages
  takeAndGiveBack(kBlock);             // the first call may grow the heap
  const long before = minorFaults();
  for (int i = 0; i < 10; ++i) takeAndGiveBack(kBlock);
  // Handed back and taken again, the block would fault in 20,480 pages.
  EXPECT_LT(minorFaults() - before, 200);
#else
  GTEST_SKIP() << "the allocator's thresholds are a setting of the GNU C library only";
#endif
}

}  // namespace
}  // namespace vellumar::mcp
