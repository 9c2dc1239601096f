// The write guard on the large generated ledger (100,000 transactions): a dry run and a real write
// of adding one expense, and the guard's parts. Each states its ratio to a reference measured in
// the same run: "x_bare_reads" against reading every row of the eleven tracked tables once with
// bare SQLite on a kept connection, "x_vacuum" against a bare VACUUM INTO of the same ledger.
// BM_GuardAgentWriteVsVacuumAndWrite is the goal: an agent's add_transaction through the server
// object, timed until its reply is sent, against a bare VACUUM INTO plus the same repository write
// in the same round, at 10K, 100K and 1M transactions (goal: at most 1.5x in every run of the benchmark).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "features/transaction/data/transaction_repository.h"
#include "mcp/data/agent_write_files.h"
#include "mcp/data/row_changes.h"
#include "mcp/data/write_guard.h"
#include "mcp/server/ledger_mcp_server.h"
#include "mcp/server/after_write.h"
#include "mcp/tools/tool_groups.h"
#include "support/bare_sql.h"
#include "support/goal.h"
#include "support/large_ledger.h"

namespace {

using namespace vellumar;
using Clock = std::chrono::steady_clock;

// A writable copy of the large ledger in a folder of its own, removed at the end.
struct LedgerCopy {
  std::filesystem::path dir;
  std::filesystem::path path;
  explicit LedgerCopy(const std::string& name, int transactions = 100000)
      : dir(std::filesystem::temp_directory_path() / ("vellumar-bench-" + name)),
        path(bench::copyLargeLedger(dir, transactions)) {}
  ~LedgerCopy() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// The reference: every row and column of the tracked tables read once, nothing kept.
void bareReads(sqlite3* db) {
  int64_t sink = 0;
  for (const auto& t : mcp::trackedTables()) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, (std::string("SELECT * FROM ") + t.name).c_str(), -1, &st, nullptr);
    sink += bench::readEveryColumn(st);
    sqlite3_finalize(st);
  }
  benchmark::DoNotOptimize(sink);
}

double bareReadsMs(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  bareReads(db);  // warm the page cache
  const double ms = bench::bestMillis([&] { bareReads(db); });
  sqlite3_close_v2(db);
  return ms;
}

// The other reference: a copy of the whole ledger by VACUUM INTO, on a kept connection.
void bareVacuumInto(sqlite3* db, const std::filesystem::path& out) {
  std::filesystem::remove(out);
  sqlite3_exec(db, ("VACUUM INTO '" + out.string() + "'").c_str(), nullptr, nullptr, nullptr);
}

double bareVacuumMs(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const auto out = path.parent_path() / "bare-copy.sqlite";
  const double ms = bench::bestMillis([&] { bareVacuumInto(db, out); });
  std::filesystem::remove(out);
  sqlite3_close_v2(db);
  return ms;
}

// Runs `step` in the timed loop and reports its mean time against the reference.
void timedAgainst(benchmark::State& state, const char* counter, double referenceMs, const std::function<void()>& step) {
  const auto t0 = Clock::now();
  for (auto _ : state) step();
  const double meanMs =
      std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / static_cast<double>(state.iterations());
  state.counters["ref_ms"] = referenceMs;
  state.counters[counter] = meanMs / referenceMs;
}

// The body of add_transaction: one lunch on the credit card.
mcp::WriteBody addLunch(const bench::LunchDraft& lunch) {
  return [lunch](AppDatabase& db) -> mcp::WriteOutcome {
    const int64_t id = TransactionRepository(db).add(lunch.ledgerId, lunch.draft);
    return {id, id};
  };
}

struct GuardSetup {
  LedgerCopy copy;
  mcp::McpContext ctx;
  mcp::WriteGuard guard;
  bench::LunchDraft lunch;
  explicit GuardSetup(const std::string& name)
      : copy(name), ctx(copy.path.string()), guard(ctx), lunch(bench::lunchOnCard(ctx.db.get())) {}
};

void BM_GuardBareReadsOfTrackedTables(benchmark::State& state) {
  const auto info = bench::ensureLargeLedger();
  sqlite3* db = nullptr;
  sqlite3_open_v2(info.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  for (auto _ : state) bareReads(db);
  sqlite3_close_v2(db);
}
BENCHMARK(BM_GuardBareReadsOfTrackedTables)->Unit(benchmark::kMillisecond);

void BM_GuardSnapshotRows(benchmark::State& state) {
  GuardSetup s("snapshot");
  const double ref = bareReadsMs(s.copy.path);
  AppDatabase& db = s.ctx.db.get();
  size_t rows = 0;
  timedAgainst(state, "x_bare_reads", ref, [&] {
    const auto snap = mcp::snapshotRows(db);
    rows = 0;
    for (const auto& [name, t] : snap.tables) rows += t.rows.size();
  });
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_GuardSnapshotRows)->Unit(benchmark::kMillisecond);

// add_transaction's body through the guard: a dry run against the bare reads of the tracked
// tables, a real write against a bare VACUUM INTO (its backup is most of its cost).
void guardAddLunch(benchmark::State& state, bool dryRun) {
  GuardSetup s(dryRun ? "dry-run" : "real-write");
  const double ref = dryRun ? bareReadsMs(s.copy.path) : bareVacuumMs(s.copy.path);
  const auto body = addLunch(s.lunch);
  timedAgainst(state, dryRun ? "x_bare_reads" : "x_vacuum", ref,
               [&] { benchmark::DoNotOptimize(s.guard.run("add_transaction", body, dryRun)); });
  if (!dryRun) state.counters["backups"] = static_cast<double>(mcp::listBackups(s.copy.dir.string()).size());
}

void BM_GuardDryRunAddTransaction(benchmark::State& state) { guardAddLunch(state, true); }
BENCHMARK(BM_GuardDryRunAddTransaction)->Unit(benchmark::kMillisecond);

// What a dry run costs where SQLite has no pre-update hook: two whole snapshots and their diff.
void BM_GuardDryRunByWholeSnapshots(benchmark::State& state) {
  GuardSetup s("dry-run-whole");
  const double ref = bareReadsMs(s.copy.path);
  const auto body = addLunch(s.lunch);
  AppDatabase& db = s.ctx.db.get();
  timedAgainst(state, "x_bare_reads", ref, [&] {
    db::Transaction tx(db);
    const auto before = mcp::snapshotRows(db);
    body(db);
    benchmark::DoNotOptimize(mcp::diffRows(before, mcp::snapshotRows(db)));
  });
}
BENCHMARK(BM_GuardDryRunByWholeSnapshots)->Unit(benchmark::kMillisecond);

void BM_GuardDryRunSetBalance(benchmark::State& state) {
  GuardSetup s("dry-run-balance");
  const double ref = bareReadsMs(s.copy.path);
  const int64_t card = *s.lunch.draft.accountId;
  const mcp::WriteBody body = [card](AppDatabase& db) -> mcp::WriteOutcome {
    db.setAccountBalance(card, -123456);
    return {"ok", card};
  };
  timedAgainst(state, "x_bare_reads", ref,
               [&] { benchmark::DoNotOptimize(s.guard.run("set_account_balance", body, true)); });
}
BENCHMARK(BM_GuardDryRunSetBalance)->Unit(benchmark::kMillisecond);

void BM_GuardBareVacuumInto(benchmark::State& state) {
  LedgerCopy copy("vacuum");
  sqlite3* db = nullptr;
  sqlite3_open_v2(copy.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const auto out = copy.dir / "bare-copy.sqlite";
  for (auto _ : state) bareVacuumInto(db, out);
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
  sqlite3_close_v2(db);
}
BENCHMARK(BM_GuardBareVacuumInto)->Unit(benchmark::kMillisecond);

void BM_GuardRealWriteAddTransaction(benchmark::State& state) { guardAddLunch(state, false); }
BENCHMARK(BM_GuardRealWriteAddTransaction)->Unit(benchmark::kMillisecond);

// The agent's real write as the server runs it (arguments read, rehearsal, backup, write, audit
// line and marker), timed until the reply is handed over; the asset-history capture that follows
// the reply runs outside the time. The peer, in the same round: VACUUM INTO on a kept bare
// connection and the same repository write on a kept connection of its own.
void BM_GuardAgentWriteVsVacuumAndWrite(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  LedgerCopy copy("agent-write-" + bench::sizeName(size), size);
  mcp::McpContext ctx(copy.path.string());
  mcp::LedgerMcpServer server(ctx, mcp::allToolGroups);
  server.setAfterWrite(mcp::recordAssetHistory);
  server.handleLine(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})");
  auto peerDb = AppDatabase::open(copy.path.string());
  const bench::LunchDraft lunch = bench::lunchOnCard(*peerDb);
  const std::string call = nlohmann::ordered_json{
      {"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
      {"params", {{"name", "add_transaction"},
                  {"arguments", {{"ledger_id", lunch.ledgerId}, {"type", "expense"}, {"amount_minor", 2350},
                                 {"occurred_at", "2026-01-15 12:30"}, {"category_id", *lunch.draft.categoryId},
                                 {"account_id", *lunch.draft.accountId}, {"note", "午饭"},
                                 {"counterparty", "沙县小吃"}}}}}}.dump();
  sqlite3* bare = nullptr;
  sqlite3_open_v2(copy.path.c_str(), &bare, SQLITE_OPEN_READONLY, nullptr);
  const auto out = copy.dir / "bare-copy.sqlite";
  bench::Rounds rounds;
  bool failed = false;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    double oursMs = 0;
    server.handleLine(call, [&](const std::string& reply) {
      oursMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      failed = failed || reply.find("\"isError\"") != std::string::npos;
    });
    const auto t1 = Clock::now();
    bareVacuumInto(bare, out);
    TransactionRepository(*peerDb).add(lunch.ledgerId, lunch.draft);
    rounds.add(oursMs, std::chrono::duration<double, std::milli>(Clock::now() - t1).count());
  }
  if (failed) state.SkipWithError("add_transaction answered with an error");
  sqlite3_close_v2(bare);
  rounds.report(state, {"bare VACUUM INTO and the same repository write", bench::Goal::atMostTimes, 1.5},
                bench::sizeName(size));
}
BENCHMARK(BM_GuardAgentWriteVsVacuumAndWrite)
    ->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
