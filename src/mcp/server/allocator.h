#pragma once
// The server answers call after call with replies of up to a few megabytes (a trade journal read
// whole, years of asset history). With the C library's default, adaptive thresholds the heap's top
// may be handed back to the system after one reply and grown again, page by page, for the next:
// on the large ledger that made list_trades several times slower than the SQL it runs, varying
// from run to run with the calls' history. The server process keeps freed memory for reuse.
namespace vellumar::mcp {

// Fixes the allocator's thresholds for a long-running server: blocks up to 16 MiB from the heap,
// and the heap not shrunk before 256 MiB lie free at its top. Does nothing where the C library has
// no such setting. Call once, early.
void keepFreedMemoryForReuse();

}  // namespace vellumar::mcp
