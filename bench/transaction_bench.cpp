// Adding one transaction to, and listing one month with a keyword of, the large generated ledger.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/db/app_database.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/transaction/data/transaction_repository.h"
#include "support/large_ledger.h"

namespace {

using namespace vellumar;

void BM_LargeLedgerReady(benchmark::State& state) {
  // Builds the cached ledger on the first run, so later benchmarks measure only themselves.
  for (auto _ : state) {
    const auto info = bench::ensureLargeLedger();
    state.counters["transactions"] = static_cast<double>(info.transactions);
    state.counters["accounts"] = static_cast<double>(info.accounts);
    state.counters["reused"] = info.reused ? 1 : 0;
  }
}
BENCHMARK(BM_LargeLedgerReady)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AddTransaction(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "vellumar-bench-add";
  const auto path = bench::copyLargeLedger(dir);
  auto db = AppDatabase::open(path.string());
  TransactionRepository repo(*db);
  const auto lunch = bench::lunchOnCard(*db);
  for (auto _ : state) benchmark::DoNotOptimize(repo.add(lunch.ledgerId, lunch.draft));
  db.reset();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AddTransaction)->Unit(benchmark::kMicrosecond);

// Lists the month before the current one (a full month of data), with or without a keyword.
void listLastMonth(benchmark::State& state, std::optional<std::string> keyword) {
  const auto info = bench::ensureLargeLedger();
  auto db = AppDatabase::open(info.path.string());
  TransactionRepository repo(*db);
  const DateTime from = addMonths(monthStart(clock::now()), -1);
  const TxFilter filter{from, nextMonthStart(from), std::nullopt, std::move(keyword)};
  std::size_t rows = 0;
  for (auto _ : state) {
    auto list = repo.list(info.ledgerId, filter);
    rows = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_ListMonthWithKeyword(benchmark::State& state) { listLastMonth(state, std::string(bench::kCommonKeyword)); }
BENCHMARK(BM_ListMonthWithKeyword)->Unit(benchmark::kMillisecond);

void BM_ListMonth(benchmark::State& state) { listLastMonth(state, std::nullopt); }
BENCHMARK(BM_ListMonth)->Unit(benchmark::kMillisecond);

}  // namespace
