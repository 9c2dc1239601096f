#pragma once
// A realistic large ledger for benchmarks: about ten years of one household's bookkeeping
// (100,000 transactions over 50 accounts of every kind, the default categories, salaries, card
// repayments, loans, investments and transfers across currencies), written through
// TransactionRepository so every balance and balance-history row is what the program would have.
//
//   auto info = vellumar::bench::ensureLargeLedger();          // built once, then reused
//   auto db = vellumar::AppDatabase::open(info.path.string());  // read-only benchmarks
//   auto copy = vellumar::bench::copyLargeLedger(tempDir);      // benchmarks that write
//
// The file is cached beside a ".stamp" file naming the options and the last month; a stamp that
// differs (other options, or a new month began) rebuilds it. Building takes a few seconds.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/db/sqlite.h"
#include "features/transaction/domain/tx_draft.h"

namespace vellumar::bench {

struct LargeLedgerOptions {
  int transactions = 100000;
  int months = 120;  // ending with the current month
  uint64_t seed = 20161214;
};

struct LargeLedgerInfo {
  std::filesystem::path path;
  int64_t ledgerId = 0;
  int64_t transactions = 0;
  int64_t accounts = 0;
  std::string firstMonth;  // "YYYY-MM"
  std::string lastMonth;
  bool reused = false;  // true when the cached file was taken as it was
};

// $VELLUMAR_BENCH_CACHE/large-ledger.sqlite, else <build dir>/bench-cache/large-ledger.sqlite.
std::filesystem::path defaultLargeLedgerPath();

// Builds the ledger at `path` unless a complete one with the same stamp is there.
LargeLedgerInfo ensureLargeLedger(const std::filesystem::path& path, const LargeLedgerOptions& options = {});
LargeLedgerInfo ensureLargeLedger();

// Copies the cached default ledger to dir/ledger.sqlite (for benchmarks that write) and returns it.
std::filesystem::path copyLargeLedger(const std::filesystem::path& dir);

// The sizes the performance goals are stated for: the same ten years of one household with 10,000,
// 100,000 (the default ledger) and 1,000,000 transactions. Each is cached beside the default one
// ("large-ledger-10k.sqlite", "large-ledger-1m.sqlite"); the 1M file takes about a minute to build.
inline constexpr int kGoalSizes[] = {10000, 100000, 1000000};
std::filesystem::path largeLedgerPath(int transactions);
LargeLedgerInfo ensureLargeLedger(int transactions);
std::filesystem::path copyLargeLedger(const std::filesystem::path& dir, int transactions);
// "10K", "100K", "1M".
std::string sizeName(int transactions);

// A note word that occurs often in the ledger ("午饭"), for keyword benchmarks.
inline constexpr const char* kCommonKeyword = "午饭";

// The expense benchmarks that write add: a lunch (23.50) on the credit card, now.
struct LunchDraft {
  int64_t ledgerId = 0;
  TxDraft draft;
};
LunchDraft lunchOnCard(db::Database& db);

}  // namespace vellumar::bench
