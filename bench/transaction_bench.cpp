// Adding one transaction to, and listing one month with a keyword of, the large generated ledger.
#include <benchmark/benchmark.h>

#include <filesystem>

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
  const int64_t ledger = db->queryInt("SELECT min(id) FROM ledgers").value();
  const int64_t card = db->queryInt("SELECT id FROM accounts WHERE name = '招行信用卡'").value();
  const int64_t meals = db->queryInt("SELECT id FROM categories WHERE name = '三餐'").value();
  TxDraft d;
  d.type = TxType::expense;
  d.amountMinor = 2350;
  d.occurredAt = clock::now();
  d.categoryId = meals;
  d.accountId = card;
  d.note = "午饭";
  d.counterparty = "沙县小吃";
  for (auto _ : state) benchmark::DoNotOptimize(repo.add(ledger, d));
  db.reset();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AddTransaction)->Unit(benchmark::kMicrosecond);

void BM_ListMonthWithKeyword(benchmark::State& state) {
  const auto info = bench::ensureLargeLedger();
  auto db = AppDatabase::open(info.path.string());
  TransactionRepository repo(*db);
  // The month before the current one: a full month of data.
  const DateTime from = addMonths(monthStart(clock::now()), -1);
  const TxFilter filter{from, nextMonthStart(from), std::nullopt, std::string(bench::kCommonKeyword)};
  std::size_t rows = 0;
  for (auto _ : state) {
    auto list = repo.list(info.ledgerId, filter);
    rows = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ListMonthWithKeyword)->Unit(benchmark::kMillisecond);

void BM_ListMonth(benchmark::State& state) {
  const auto info = bench::ensureLargeLedger();
  auto db = AppDatabase::open(info.path.string());
  TransactionRepository repo(*db);
  const DateTime from = addMonths(monthStart(clock::now()), -1);
  const TxFilter filter{from, nextMonthStart(from)};
  std::size_t rows = 0;
  for (auto _ : state) {
    auto list = repo.list(info.ledgerId, filter);
    rows = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ListMonth)->Unit(benchmark::kMillisecond);

}  // namespace
