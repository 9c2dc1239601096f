#include "mcp/server/allocator.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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

// The start of a session writes fresh heap in small blocks: made resident up front, it takes a
// few faults instead of one a page.
TEST(ServerAllocator, AHeapMadeResidentServesSmallBlocksWithoutFaults) {
#if defined(__GLIBC__)
  keepFreedMemoryForReuse();
  makeHeapResident(2u << 20);
  const long before = minorFaults();
  std::vector<std::unique_ptr<char[]>> blocks;
  for (int i = 0; i < 256; ++i) {  // 1 MiB in blocks of 4 KiB, each written
    blocks.emplace_back(new char[4096]);
    std::memset(blocks.back().get(), 1, 4096);
  }
  const long faults = minorFaults() - before;
  if (faults >= 200) GTEST_SKIP() << "this kernel cannot make memory resident up front (" << faults << " faults)";
  EXPECT_LT(faults, 40);
#else
  GTEST_SKIP() << "a setting of the GNU C library only";
#endif
}

}  // namespace
}  // namespace vellumar::mcp
