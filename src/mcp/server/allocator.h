#pragma once
// The server answers call after call with replies of up to a few megabytes (a trade journal read
// whole, years of asset history). With the C library's default, adaptive thresholds the heap's top
// may be handed back to the system after one reply and grown again, page by page, for the next:
// on the large ledger that made list_trades several times slower than the SQL it runs, varying
// from run to run with the calls' history. The server process keeps freed memory for reuse.
#include <cstddef>

namespace vellumar::mcp {

// Fixes the allocator's thresholds for a long-running server: blocks up to 16 MiB from the heap,
// and the heap not shrunk before 256 MiB lie free at its top. Does nothing where the C library has
// no such setting. Call once, early.
void keepFreedMemoryForReuse();

// Sets SQLite up for the server process's one thread, before its first use (later SQLite refuses
// and its defaults stay): each connection used by one thread at a time, so no lock is taken at
// every call; no memory statistics, a global lock at every allocation; and the page cache taken
// page by page as pages are read instead of a block per connection up front, which a short
// session would pay for in fresh pages it never uses. Only for a process whose every connection
// stays with one thread at a time.
void setUpSqliteForOneThread();

// Makes the first `bytes` of the heap resident in one request to the system instead of one page
// fault per page as they are first written: a session's start writes some hundreds of kilobytes
// of fresh heap, and on a virtual machine each fault is costly. Call after keepFreedMemoryForReuse
// (which keeps the pages once freed). Does nothing where the system cannot.
void makeHeapResident(std::size_t bytes);

// Maps the whole code of the program or library this function is linked into in one request to
// the system. A session runs code spread over megabytes of it, and each first touch of a stretch
// would be a page fault (one per 64 KiB or so): on a virtual machine the faults cost several times
// what mapping the lot at once does. False where the system cannot (the code then comes in fault by
// fault, as before).
bool makeCodeResident();

}  // namespace vellumar::mcp
