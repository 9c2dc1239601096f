/*
 * Times three money paths with Google Benchmark: parsing a grouped decimal string, formatting an
 * integer amount, and converting an amount between two currencies through a table of two rates.
 */
#include <benchmark/benchmark.h>

#include "core/money/fx_table.h"
#include "core/money/money.h"

namespace {

void BM_MoneyParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vellumar::Money::parse("12,345.678"));
}
BENCHMARK(BM_MoneyParse);

void BM_MoneyFormat(benchmark::State& state) {
  int64_t v = 123456789;
  // Incrementing v makes each round format a different value.
  for (auto _ : state) benchmark::DoNotOptimize(vellumar::Money::format(v++));
}
BENCHMARK(BM_MoneyFormat);

void BM_FxConvert(benchmark::State& state) {
  vellumar::FxTable table({{"USD", *vellumar::Decimal::parse("7.1")}, {"HKD", *vellumar::Decimal::parse("0.91")}});
  int64_t v = 10000;
  // Both currencies are in the table.
  for (auto _ : state) benchmark::DoNotOptimize(table.convert(v++, "USD", "HKD"));
}
BENCHMARK(BM_FxConvert);

}  // namespace
