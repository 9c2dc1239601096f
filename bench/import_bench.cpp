// Previewing and importing a generated 10,000-row GBK Alipay export into the large generated
// ledger (100,000 transactions).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "core/db/app_database.h"
#include "core/utils/clock.h"
#include "features/import/data/import_repository.h"
#include "support/alipay_export.h"
#include "support/large_ledger.h"

namespace {

using namespace vellumar;

constexpr int kBillRows = 10000;

std::filesystem::path writeExport(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const auto path = dir / "alipay-10k.csv";
  std::ofstream(path, std::ios::binary) << bench::alipayExportGbk(kBillRows, clock::now().seconds() - 86400);
  return path;
}

void BM_ImportPreview10k(benchmark::State& state) {
  const auto info = bench::ensureLargeLedger();
  const auto dir = std::filesystem::temp_directory_path() / "vellumar-bench-import-preview";
  const auto file = writeExport(dir);
  auto db = AppDatabase::open(info.path.string());
  ImportRepository imports(*db);
  std::size_t rows = 0;
  for (auto _ : state) {
    auto preview = imports.preview(info.ledgerId, file);
    rows = preview.rows.size();
    benchmark::DoNotOptimize(preview);
  }
  state.counters["bills"] = static_cast<double>(rows);
  state.counters["ledger_transactions"] = static_cast<double>(info.transactions);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ImportPreview10k)->Unit(benchmark::kMillisecond);

void BM_ImportPreviewAndBook10k(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "vellumar-bench-import-book";
  const auto file = writeExport(dir / "bills");
  int booked = 0;
  for (auto _ : state) {
    // Every round starts from the untouched ledger, so every round books the whole file.
    state.PauseTiming();
    const auto path = bench::copyLargeLedger(dir / "ledger");
    auto db = AppDatabase::open(path.string());
    const int64_t ledger = db->queryInt("SELECT min(id) FROM ledgers").value();
    const int64_t card = db->queryInt("SELECT id FROM accounts WHERE name = '招行信用卡'").value();
    ImportRepository imports(*db);
    state.ResumeTiming();

    auto preview = imports.preview(ledger, file);
    booked = imports.importRows(ledger, preview.rows, state.range(0) ? std::optional<int64_t>(card) : std::nullopt, "CNY");

    state.PauseTiming();
    db.reset();
    std::filesystem::remove_all(dir / "ledger");
    state.ResumeTiming();
  }
  state.counters["booked"] = booked;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ImportPreviewAndBook10k)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
