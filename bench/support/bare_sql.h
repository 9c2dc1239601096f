#pragma once
// What the benchmarks' references share: the best time of a few runs, and a statement stepped to
// its end with every column of every row read, as the least any reader of those rows must do.
#include <sqlite3.h>

#include <cstdint>
#include <functional>

namespace vellumar::bench {

// The fastest of `runs` calls, in milliseconds.
double bestMillis(const std::function<void()>& fn, int runs = 3);

// Steps `st` to its end reading every column (a text by its bytes, anything else as an integer)
// and gives a sum of what it read, for benchmark::DoNotOptimize.
int64_t readEveryColumn(sqlite3_stmt* st);

}  // namespace vellumar::bench
