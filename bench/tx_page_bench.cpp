// What the transactions page does when it opens on a month and on every keystroke of its search:
// the month's query on the large generated ledger, then grouping by day with the day totals and
// the page totals converted into the base currency.
#include <benchmark/benchmark.h>

#include "core/db/app_database.h"
#include "core/money/fx_table.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/settings/data/fx_repository.h"
#include "features/transaction/data/transaction_repository.h"
#include "features/transaction/domain/tx_day_groups.h"
#include "support/large_ledger.h"

namespace {

using namespace vellumar;

void runPageQuery(benchmark::State& state, const std::optional<std::string>& keyword) {
  const auto info = bench::ensureLargeLedger();
  auto db = AppDatabase::open(info.path.string());
  TransactionRepository repo(*db);
  FxTable fx = FxRepository(*db).loadTable();
  const std::string base = db->queryText("SELECT base_currency FROM ledgers WHERE id = ?", info.ledgerId).value_or("CNY");
  const TxAmountConverter toBase = [&](int64_t minor, const std::string& ccy) { return fx.convert(minor, ccy, base); };
  // The month before the current one: a full month of data.
  const DateTime from = addMonths(monthStart(clock::now()), -1);
  const TxFilter filter{from, nextMonthStart(from), std::nullopt, keyword};
  std::size_t rows = 0, items = 0;
  for (auto _ : state) {
    const auto list = repo.list(info.ledgerId, filter);
    const auto grouped = groupByDay(list, toBase);
    const TxTotals totals = TxTotals::of(list, toBase);
    rows = list.size();
    items = grouped.size();
    benchmark::DoNotOptimize(totals);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["items"] = static_cast<double>(items);
}

void BM_TransactionsPageMonth(benchmark::State& state) { runPageQuery(state, std::nullopt); }
BENCHMARK(BM_TransactionsPageMonth)->Unit(benchmark::kMillisecond);

void BM_TransactionsPageKeystroke(benchmark::State& state) { runPageQuery(state, std::string(bench::kCommonKeyword)); }
BENCHMARK(BM_TransactionsPageKeystroke)->Unit(benchmark::kMillisecond);

void BM_GroupByDayOnly(benchmark::State& state) {
  const auto info = bench::ensureLargeLedger();
  auto db = AppDatabase::open(info.path.string());
  const DateTime from = addMonths(monthStart(clock::now()), -1);
  const auto list = TransactionRepository(*db).list(info.ledgerId, TxFilter{from, nextMonthStart(from)});
  FxTable fx = FxRepository(*db).loadTable();
  const TxAmountConverter toBase = [&](int64_t minor, const std::string& ccy) { return fx.convert(minor, ccy, "CNY"); };
  for (auto _ : state) benchmark::DoNotOptimize(groupByDay(list, toBase));
  state.counters["rows"] = static_cast<double>(list.size());
}
BENCHMARK(BM_GroupByDayOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
