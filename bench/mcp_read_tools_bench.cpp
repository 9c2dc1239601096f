// Warm calls of the tools query, schema, net_worth, list_trades and list_asset_history through the server
// object (request line in, reply line out) on a copy of the large generated ledger (100,000
// transactions, 50 accounts) to which ten years of trades (3,000 over 40 symbols in four markets)
// and of daily asset history (3,650 days) are added. Each states its ratio to a reference measured
// in the same round, the SQL the reply needs, prepared once on a kept bare SQLite connection, every
// column of every row read: each round times one tool call and one run of that SQL; the medians and
// the median of the rounds' ratios are reported at 10K, 100K and 1M transactions. Goals: net_worth,
// list_trades, schema and list_asset_history at most 1.5x their SQL; net_worth's and
// list_asset_history's SQL is the statements the tool runs (their own texts), in one read
// transaction as the tool reads.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <variant>
#include <string>
#include <vector>

#include "core/db/tables/all.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/asset_history/data/asset_history_repository.h"
#include "features/asset_history/data/net_worth_reads.h"
#include "features/trade/data/trade_repository.h"
#include "mcp/server/allocator.h"
#include "mcp/server/ledger_mcp_server.h"
#include "mcp/tools/read_tools.h"
#include "mcp/tools/tool_groups.h"
#include "support/bare_sql.h"
#include "support/goal.h"
#include "support/large_ledger.h"

namespace {

using namespace vellumar;
using Clock = std::chrono::steady_clock;

constexpr int kTrades = 3000;
constexpr int kDays = 3650;

// The large ledger with trades and asset history, and a server over it, made once.
struct Fixture {
  std::filesystem::path dir;
  std::filesystem::path path;
  int64_t ledgerId = 0;
  std::unique_ptr<mcp::McpContext> ctx;
  std::unique_ptr<mcp::LedgerMcpServer> server;
  sqlite3* bare = nullptr;

  explicit Fixture(int size)
      : dir(std::filesystem::temp_directory_path() / ("vellumar-bench-read-tools-" + bench::sizeName(size))) {
    mcp::keepFreedMemoryForReuse();  // as the server process does
    mcp::setUpSqliteForOneThread();  // likewise (only where nothing else has used SQLite yet)
    path = bench::copyLargeLedger(dir, size);
    {
      auto db = AppDatabase::open(path.string());
      ledgerId = db->queryInt("SELECT min(id) FROM ledgers").value();
      addTrades(*db);
      addAssetDays(*db);
    }
    ctx = std::make_unique<mcp::McpContext>(path.string());
    server = std::make_unique<mcp::LedgerMcpServer>(*ctx, mcp::allToolGroups);
    server->handleLine(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})");
    sqlite3_open_v2(path.c_str(), &bare, SQLITE_OPEN_READONLY, nullptr);
  }
  ~Fixture() {
    sqlite3_close_v2(bare);
    server.reset();
    ctx.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Monthly buys of 40 symbols in four markets, with a sell now and then; some symbols sold out.
  void addTrades(AppDatabase& db) {
    const TradeMarket markets[] = {TradeMarket::cnStock, TradeMarket::cnFund, TradeMarket::hk, TradeMarket::us};
    TradeRepository trades(db);
    const DateTime start = addMonths(monthStart(clock::now()), -120);
    db.transaction([&] {
      for (int i = 0; i < kTrades; ++i) {
        const int symbol = i % 40;
        const bool sell = i % 7 == 3;
        trades.save({.ledgerId = ledgerId, .tradeDate = start.addDays(i * 3650 / kTrades), .channel = "券商",
                     .market = markets[symbol % 4], .symbol = "S" + std::to_string(1000 + symbol),
                     .name = "标的 " + std::to_string(symbol), .side = sell ? TradeSide::sell : TradeSide::buy,
                     .quantity = sell && symbol % 5 == 0 ? "400" : "100", .price = "12.5",
                     .amountMinor = 125000, .reason = "定投", .stopLoss = "10", .takeProfit = "20"});
      }
    });
  }

  // One row a day, each with the ledger's accounts as today's capture stores them.
  void addAssetDays(AppDatabase& db) {
    const auto ledger = db::selectOne<Ledger>(db, "WHERE id = ?", ledgerId).value();
    const auto nw = AssetHistoryRepository(db).currentNetWorth(ledger).toJson();
    const std::string accountsJson = nw["accounts"].dump();
    const DateTime first = clock::now().addDays(-kDays);
    db.transaction([&] {
      for (int d = 0; d < kDays; ++d) {
        db::upsert(db, AssetDailyCompanion()
                           .set(&AssetDay::ledgerId, ledgerId)
                           .set(&AssetDay::day, formatDate(first.addDays(d)))
                           .set(&AssetDay::baseCurrency, "CNY")
                           .set(&AssetDay::assetsMinor, nw["assets_minor"].get<int64_t>() + d * 100)
                           .set(&AssetDay::liabilitiesMinor, nw["liabilities_minor"].get<int64_t>())
                           .set(&AssetDay::netMinor, nw["net_minor"].get<int64_t>() + d * 100)
                           .set(&AssetDay::accountsJson, accountsJson)
                           .set(&AssetDay::missingFx, "")
                           .set(&AssetDay::updatedAt, clock::now()));
      }
    });
  }

  std::string call(const std::string& tool, const std::string& args) {
    return *server->handleLine(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool +
                               R"(","arguments":)" + args + "}}");
  }
};

// One fixture per size, made on first use and kept for the run.
Fixture& fixture(int size) {
  static std::map<int, std::unique_ptr<Fixture>> made;
  auto& f = made[size];
  if (!f) f = std::make_unique<Fixture>(size);
  return *f;
}

// The bare reference: the statements run on the kept connection, every column of every row read;
// each bound to the ledger id, or to the values given. In one read transaction where the tool
// reads in one.
struct BareSql {
  struct Bound {
    std::string sql;
    std::vector<db::Value> args;
  };
  std::vector<sqlite3_stmt*> statements;
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* commit = nullptr;
  bool bound = false;  // the values given once, rather than the ledger id at every run
  BareSql(sqlite3* db, const std::vector<std::string>& sql) {
    for (const auto& s : sql) statements.push_back(prepare(db, s));
  }
  BareSql(sqlite3* db, const std::vector<Bound>& sql, bool oneRead) {
    for (const auto& s : sql) {
      sqlite3_stmt* st = prepare(db, s.sql);
      for (int i = 0; i < static_cast<int>(s.args.size()); ++i) {
        if (const auto* n = std::get_if<int64_t>(&s.args[i])) sqlite3_bind_int64(st, i + 1, *n);
        else if (const auto* t = std::get_if<std::string>(&s.args[i]))
          sqlite3_bind_text(st, i + 1, t->c_str(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
      }
      statements.push_back(st);
    }
    bound = true;
    if (oneRead) {
      begin = prepare(db, "BEGIN");
      commit = prepare(db, "COMMIT");
    }
  }
  ~BareSql() {
    for (auto* st : statements) sqlite3_finalize(st);
    sqlite3_finalize(begin);
    sqlite3_finalize(commit);
  }
  static sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
    return st;
  }
  static void once(sqlite3_stmt* st) {
    if (!st) return;
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  void run(int64_t ledgerId) {
    int64_t sink = 0;
    once(begin);
    for (auto* st : statements) {
      if (!bound && sqlite3_bind_parameter_count(st) >= 1) sqlite3_bind_int64(st, 1, ledgerId);
      sink += bench::readEveryColumn(st);
      sqlite3_reset(st);
    }
    once(commit);
    benchmark::DoNotOptimize(sink);
  }
};

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// `apart`, when given, is a second reference measured in the same rounds (its median ratio as the
// counter x_apart, no goal).
void runTool(benchmark::State& state, Fixture& f, const std::string& tool, const std::string& args,
             BareSql& reference, const bench::Goal& goal, BareSql* apart = nullptr) {
  const std::string first = f.call(tool, args);  // warm: statements and pages cached
  if (first.find("\"isError\"") != std::string::npos) state.SkipWithError(first.c_str());
  reference.run(f.ledgerId);
  bench::Rounds rounds;
  std::vector<double> apartRatios;
  size_t bytes = 0;
  const long faultsBefore = minorFaults();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const std::string reply = f.call(tool, args);
    const auto t1 = Clock::now();
    reference.run(f.ledgerId);
    const auto t2 = Clock::now();
    const double ours = std::chrono::duration<double, std::milli>(t1 - t0).count();
    rounds.add(ours, std::chrono::duration<double, std::milli>(t2 - t1).count());
    if (apart) {
      apart->run(f.ledgerId);
      apartRatios.push_back(ours / std::chrono::duration<double, std::milli>(Clock::now() - t2).count());
    }
    bytes = reply.size();
  }
  if (apart) state.counters["x_apart"] = bench::median(apartRatios);
  // Pages the calls had to fault in: memory the allocator gave back and took again shows here.
  state.counters["faults_per_call"] =
      static_cast<double>(minorFaults() - faultsBefore) / static_cast<double>(state.iterations());
  state.counters["reply_bytes"] = static_cast<double>(bytes);
  rounds.report(state, goal, bench::sizeName(static_cast<int>(state.range(0))));
}

const bench::Goal kToolGoal{"the SQL its reply needs on a kept bare connection", bench::Goal::atMostTimes, 1.5};
const bench::Goal kOwnStatementsGoal{"the statements it runs, in one read transaction, on a kept bare connection",
                                bench::Goal::atMostTimes, 1.5};
const bench::Goal kNoGoal{"the SQL its reply needs on a kept bare connection", bench::Goal::none, 0};

void sizes(benchmark::internal::Benchmark* b) {
  for (int size : bench::kGoalSizes) b->Args({size, 0});
}
void sizesAndVariant(benchmark::internal::Benchmark* b) {
  for (int size : bench::kGoalSizes)
    for (int variant : {0, 1}) b->Args({size, variant});
}

void BM_McpNetWorth(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  // The statements the tool runs, bound as it binds them, in one read transaction as it reads.
  sqlite3_stmt* base = BareSql::prepare(f.bare, NetWorthStatements::ledger);
  sqlite3_bind_int64(base, 1, f.ledgerId);
  sqlite3_step(base);
  const std::string baseCurrency = reinterpret_cast<const char*>(sqlite3_column_text(base, 0));
  sqlite3_finalize(base);
  const std::vector<BareSql::Bound> statements = {{NetWorthStatements::ledger, {f.ledgerId}},
                                                  {NetWorthStatements::rates, {baseCurrency, f.ledgerId}},
                                                  {NetWorthStatements::groups, {f.ledgerId}},
                                                  {NetWorthStatements::accounts, {f.ledgerId}}};
  BareSql bare(f.bare, statements, /*oneRead=*/true);
  // Beside it, the same statements each in a read of its own, as a shell runs them one by one.
  BareSql apart(f.bare, statements, /*oneRead=*/false);
  runTool(state, f, "net_worth", R"({"ledger_id":)" + std::to_string(f.ledgerId) + "}", bare, kOwnStatementsGoal, &apart);
}
BENCHMARK(BM_McpNetWorth)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// variant 0: the newest 200 trades; 1: the newest 200 of open positions only.
void BM_McpListTrades(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  // The newest 200 need a sort of the ledger's journal; open positions need all of it.
  BareSql bare(f.bare, {std::string("SELECT * FROM trades WHERE ledger_id = ? ORDER BY trade_date DESC, id DESC") +
                        (state.range(1) ? "" : " LIMIT 200")});
  const std::string openOnly = state.range(1) ? R"(,"open_only":true)" : "";
  runTool(state, f, "list_trades", R"({"ledger_id":)" + std::to_string(f.ledgerId) + openOnly + "}", bare, kToolGoal);
}
BENCHMARK(BM_McpListTrades)->Apply(sizesAndVariant)->Unit(benchmark::kMicrosecond);

// variant 0: the default 400 latest days; 1: the same with each day's accounts.
void BM_McpListAssetHistory(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  const bool withAccounts = state.range(1) != 0;
  // The statements the tool runs, bound as it binds them by default, in one read transaction as
  // it reads: the ledger's check, then its latest 400 days.
  const std::string from = "0000-01-01", to = "9999-12-31";
  BareSql bare(f.bare,
               {{mcp::AssetHistoryStatements::ledger, {f.ledgerId}},
                {withAccounts ? mcp::AssetHistoryStatements::daysWithAccounts : mcp::AssetHistoryStatements::days,
                 {f.ledgerId, from, to, int64_t{400}}}},
               /*oneRead=*/true);
  const std::string flag = withAccounts ? R"(,"with_accounts":true)" : "";
  // With accounts, every day's stored JSON is decoded and written again: no goal against reading bytes.
  runTool(state, f, "list_asset_history", R"({"ledger_id":)" + std::to_string(f.ledgerId) + flag + "}", bare,
          withAccounts ? kNoGoal : kOwnStatementsGoal);
}
BENCHMARK(BM_McpListAssetHistory)->Apply(sizesAndVariant)->Unit(benchmark::kMicrosecond);

// The agent's own SQL: 0, a year's expenses by category (a scan of the year's rows); 1, the latest
// 50 transactions with their account and category names.
const char* const kAgentSql[] = {
    "SELECT c.name AS category, count(*) AS n, sum(t.amount_minor) AS total_minor FROM transactions t "
    "JOIN categories c ON c.id = t.category_id WHERE t.ledger_id = ? AND t.type = 'expense' "
    "AND t.occurred_at >= CAST(strftime('%s', 'now', '-1 year') AS INTEGER) GROUP BY c.name ORDER BY total_minor DESC",
    "SELECT t.id, t.occurred_at, t.amount_minor, a.name AS account, c.name AS category, t.note FROM transactions t "
    "LEFT JOIN accounts a ON a.id = t.account_id LEFT JOIN categories c ON c.id = t.category_id "
    "WHERE t.ledger_id = ? ORDER BY t.occurred_at DESC LIMIT 50",
};

void BM_McpQuery(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  const std::string sql = kAgentSql[state.range(1)];
  BareSql bare(f.bare, {sql});
  runTool(state, f, "query", nlohmann::json{{"sql", sql}, {"params", nlohmann::json::array({f.ledgerId})}}.dump(), bare,
          kNoGoal);
}
BENCHMARK(BM_McpQuery)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

// The whole schema with its conventions; the reference reads the same rows of sqlite_master.
void BM_McpSchema(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  BareSql bare(f.bare, {"SELECT sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"});
  runTool(state, f, "schema", "{}", bare, kToolGoal);
}
BENCHMARK(BM_McpSchema)->Apply(sizes)->Unit(benchmark::kMicrosecond);

}  // namespace
