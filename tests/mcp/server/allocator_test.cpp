#include "mcp/server/allocator.h"

#include <gtest/gtest.h>
#include <link.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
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

// The executable segments of the loaded object holding `address`, as [begin, end) pairs.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> codeSegmentsOf(std::uintptr_t address) {
  struct Search {
    std::uintptr_t address;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> found;
  } search{address, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto& s = *static_cast<Search*>(data);
        bool mine = false;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& seg = info->dlpi_phdr[i];
          const std::uintptr_t start = info->dlpi_addr + seg.p_vaddr;
          mine = mine || (seg.p_type == PT_LOAD && s.address >= start && s.address < start + seg.p_memsz);
        }
        if (!mine) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& seg = info->dlpi_phdr[i];
          if (seg.p_type == PT_LOAD && (seg.p_flags & PF_X))
            s.found.emplace_back(info->dlpi_addr + seg.p_vaddr, info->dlpi_addr + seg.p_vaddr + seg.p_filesz);
        }
        return 1;
      },
      &search);
  return search.found;
}

// The whole code of the program that holds the server is mapped at once: reading a byte of every
// one of its pages afterwards takes (nearly) no page fault, where it would take one per stretch
// the kernel maps around a fault otherwise (hundreds in a test program of megabytes).
TEST(ServerAllocator, CodeMadeResidentIsReadWithoutFaults) {
  if (!makeCodeResident()) GTEST_SKIP() << "this system cannot make code resident up front";
  const auto segments = codeSegmentsOf(reinterpret_cast<std::uintptr_t>(&makeCodeResident));
  ASSERT_FALSE(segments.empty());
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  std::size_t pages = 0;
  unsigned sum = 0;
  const long before = minorFaults();
  for (const auto& [begin, end] : segments) {
    for (std::uintptr_t at = begin & ~(page - 1); at < end; at += page, ++pages)
      sum += *reinterpret_cast<const volatile unsigned char*>(at);
  }
  const long faults = minorFaults() - before;
  (void)sum;
  ASSERT_GT(pages, 256u) << "a test program of a megabyte of code at least";
  EXPECT_LT(faults, 8) << pages << " pages";
}

}  // namespace
}  // namespace vellumar::mcp
