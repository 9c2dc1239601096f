// Opening a current ledger of 100,000 transactions and running the first query on it, and the
// comparison of its schema with ours that every opening makes (beside the bare read of the schema
// table it rests on, and the opening as a whole).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>
#include <unistd.h>

#include "core/db/app_database.h"
#include "core/db/schema_check.h"
#include "core/db/stored_rows.h"
#include "core/storage/backup_files.h"
#include "support/goal.h"
#include "support/large_ledger.h"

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

// The check of a backup before it is restored, on a ledger of 1,000,000 transactions whose rows all
// pass (so every rule reads every row): schema, every page (quick_check) and the writers' rules.
const std::string& millionPath() {
  static BenchDir benchDir;
  static const std::string path = [] {
    const std::string p = (benchDir.path / "million.sqlite").string();
    auto db = AppDatabase::open(p);
    std::vector<int64_t> expense, income;
    auto cats = db->prepare("SELECT id, type FROM categories WHERE ledger_id = 1 ORDER BY id");
    while (cats.step()) (cats.columnText(1) == "expense" ? expense : income).push_back(cats.columnInt64(0));
    db->transaction([&] {
      for (int i = 0; i < 50; ++i)
        db->run("INSERT INTO accounts (ledger_id, kind, name, balance_minor) VALUES (1, 'cash', ?, 100000)",
                "账户" + std::to_string(i));
      auto st = db->prepare(
          "INSERT INTO transactions (ledger_id, type, amount_minor, category_id, account_id, to_account_id, "
          "occurred_at, note) VALUES (1, ?, ?, ?, ?, ?, ?, ?)");
      const int64_t start = 1420070400;  // 2015-01-01
      const int64_t span = 10LL * 365 * 86400;
      for (int64_t i = 0; i < 1000000; ++i) {
        st.reset();
        const bool transfer = i % 11 == 0, isIncome = !transfer && i % 7 == 0;
        const auto& ids = isIncome ? income : expense;
        st.bindAll(transfer ? "transfer" : (isIncome ? "income" : "expense"), 100 + (i * 37) % 50000,
                   transfer ? std::optional<int64_t>() : std::optional<int64_t>(ids[i % ids.size()]), 1 + i % 50,
                   transfer ? std::optional<int64_t>(1 + (i + 1) % 50) : std::optional<int64_t>(),
                   start + (i * span) / 1000000, "note " + std::to_string(i));
        st.run();
      }
    });
    return p;
  }();
  return path;
}

void BM_ValidateBackupOfAMillionTransactions(benchmark::State& state) {
  const std::string& path = millionPath();
  for (auto _ : state) {
    const auto verdict = validateBackupFile(path);
    if (verdict) state.SkipWithError(verdict->c_str());
  }
}
BENCHMARK(BM_ValidateBackupOfAMillionTransactions)->Unit(benchmark::kMillisecond)->Iterations(3);

// Its natural references on a kept read-only connection to the same file: bare SQLite reading
// every page, and bare SQLite reading every transaction once.
void BM_BareQuickCheckOfAMillionTransactions(benchmark::State& state) {
  db::Database db(millionPath(), SQLITE_OPEN_READONLY);
  for (auto _ : state) benchmark::DoNotOptimize(db.queryText("PRAGMA quick_check"));
}
BENCHMARK(BM_BareQuickCheckOfAMillionTransactions)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BareScanOfAMillionTransactions(benchmark::State& state) {
  db::Database db(millionPath(), SQLITE_OPEN_READONLY);
  for (auto _ : state)
    benchmark::DoNotOptimize(db.queryInt("SELECT sum(amount_minor + coalesce(category_id, 0) + "
                                         "coalesce(account_id, 0) + coalesce(to_account_id, 0)) FROM transactions"));
}
BENCHMARK(BM_BareScanOfAMillionTransactions)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole check of a backup before it is restored (its schema, every page, the writers' rules on
// every row) beside SQLite's own check of every page of the same file, a bare PRAGMA quick_check
// on a connection of its own, round by round; on the ledgers of the goal sizes (a household's ten
// years written by the program's own writers, which the check must accept). The check's rows
// alone are the counter rows_ms.
void BM_BackupCheckBesideQuickCheck(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto info = bench::ensureLargeLedger(static_cast<int>(state.range(0)));
  const std::string path = info.path.string();
  auto since = [](Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); };
  auto bareQuickCheck = [&] {
    db::Database db(path, SQLITE_OPEN_READONLY);
    benchmark::DoNotOptimize(db.queryText("PRAGMA quick_check"));
  };
  bareQuickCheck();  // the file's pages read once before the first round, for both
  bench::Rounds rounds;
  std::vector<double> rows;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const auto verdict = validateBackupFile(path);
    const double ours = since(t0);
    if (verdict) {
      state.SkipWithError(verdict->c_str());
      return;
    }
    const auto t1 = Clock::now();
    bareQuickCheck();
    rounds.add(ours, since(t1));
    db::Database db(path, SQLITE_OPEN_READONLY);
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(storedRowFault(db.handle()));
    rows.push_back(since(t2));
  }
  state.counters["rows_ms"] = bench::median(rows);
  rounds.report(state, {"bare PRAGMA quick_check of the same file", bench::Goal::atMostTimes, 3},
                bench::sizeName(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_BackupCheckBesideQuickCheck)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
