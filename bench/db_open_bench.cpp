// Opening a current ledger of 100,000 transactions and running the first query on it, and the
// comparison of its schema with ours that every opening makes (beside the bare read of the schema
// table it rests on, and the opening as a whole).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "core/db/app_database.h"
#include "core/db/schema_check.h"

namespace {

using namespace vellumar;

// The benchmark's folder, removed when the process ends.
struct BenchDir {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vellumar_bench_" + std::to_string(::getpid()));
  BenchDir() { std::filesystem::create_directories(path); }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// Builds the ledger once per process with plain SQL inserts (10 years, 50 accounts).
const std::string& ledgerPath() {
  static BenchDir benchDir;
  static const std::string path = [] {
    const auto& dir = benchDir.path;
    const std::string p = (dir / "ledger.sqlite").string();
    auto db = AppDatabase::open(p);
    db->transaction([&] {
      for (int i = 0; i < 50; ++i)
        db->run("INSERT INTO accounts (ledger_id, kind, name, balance_minor) VALUES (1, 'cash', ?, 100000)",
                "账户" + std::to_string(i));
      auto st = db->prepare(
          "INSERT INTO transactions (ledger_id, type, amount_minor, category_id, account_id, occurred_at, note) "
          "VALUES (1, ?, ?, ?, ?, ?, ?)");
      const int64_t start = 1420070400;  // 2015-01-01
      const int64_t span = 10LL * 365 * 86400;
      for (int64_t i = 0; i < 100000; ++i) {
        st.reset();
        st.bindAll(i % 7 == 0 ? "income" : "expense", 100 + (i * 37) % 50000, 1 + i % 45, 1 + i % 50,
                   start + (i * span) / 100000, "note " + std::to_string(i));
        st.run();
      }
    });
    return p;
  }();
  return path;
}

void BM_OpenLedgerAndFirstQuery(benchmark::State& state) {
  const std::string& path = ledgerPath();
  for (auto _ : state) {
    auto db = AppDatabase::open(path);
    // The transactions page's first query: the latest month of the ledger, newest first.
    auto rows = db::select<TxRecord>(*db,
                                     "WHERE ledger_id = ? AND occurred_at >= ? AND occurred_at < ? "
                                     "ORDER BY occurred_at DESC, id DESC",
                                     1, int64_t{1732982400}, int64_t{1735660800});
    benchmark::DoNotOptimize(rows.data());
    state.counters["rows"] = static_cast<double>(rows.size());
  }
}
BENCHMARK(BM_OpenLedgerAndFirstQuery)->Unit(benchmark::kMillisecond);

void BM_OpenLedgerOnly(benchmark::State& state) {
  const std::string& path = ledgerPath();
  for (auto _ : state) {
    auto db = AppDatabase::open(path);
    benchmark::DoNotOptimize(db.get());
  }
}
BENCHMARK(BM_OpenLedgerOnly)->Unit(benchmark::kMillisecond);

// The comparison alone, on a kept connection: read the schema table, compare with ours.
void BM_SchemaCheck(benchmark::State& state) {
  auto db = AppDatabase::open(ledgerPath());
  for (auto _ : state) benchmark::DoNotOptimize(schemaDifference(db->handle()));
}
BENCHMARK(BM_SchemaCheck)->Unit(benchmark::kMicrosecond);

// Its natural reference: the bare read of every row of the schema table on the same connection.
void BM_ReadSchemaTable(benchmark::State& state) {
  auto db = AppDatabase::open(ledgerPath());
  for (auto _ : state) {
    std::size_t bytes = 0;
    auto st = db->prepare("SELECT type, name, sql FROM sqlite_master ORDER BY rowid");
    while (st.step()) bytes += st.columnText(2).size();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ReadSchemaTable)->Unit(benchmark::kMicrosecond);

// A file of an earlier version: its tables are upgraded by our own steps in memory first.
void BM_SchemaCheckOfAnEarlierVersion(benchmark::State& state) {
  static BenchDir dir;
  const std::string path = (dir.path / "v8.sqlite").string();
  std::filesystem::remove(path);
  {
    db::Database raw(path);
    for (const auto* t : AppDatabase::allTables())
      if (t->name != "asset_daily" && t->name != "investment_memos") raw.exec(t->createSql());
    raw.exec("PRAGMA user_version = 8");
  }
  db::Database db(path, SQLITE_OPEN_READONLY);
  for (auto _ : state) benchmark::DoNotOptimize(schemaDifference(db.handle()));
}
BENCHMARK(BM_SchemaCheckOfAnEarlierVersion)->Unit(benchmark::kMicrosecond);

}  // namespace
