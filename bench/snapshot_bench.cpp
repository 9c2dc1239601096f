// Gathering a financial snapshot of twelve months on the large generated ledger (ten years of
// month-end balances, budgets, 600 trades, 15 yearly asset records, 45 P&L records, a profile with
// goals and an advice session), then computing every block of this folder's data side: the key
// metrics with the required-return solver, the yearly and P&L blocks, the trade log and the
// distribution tables. The reference is bare SQLite on the same kept connection running the same
// reads, each statement prepared once, stepping every row and touching every column.
//
// BM_SnapshotGatherVsBareSql runs both in turn and reports their times and their ratio as counters.
// BM_SnapshotRenderVsBareSql adds the whole document. Whole processes, at 10K, 100K and 1M
// transactions: BM_SnapshotProgramVsBareSql runs the print program (tools/snapshot) against a bare
// SQLite program that opens the same file and runs the same SQL (goal: at most 3x), and
// BM_SnapshotProgramVsLedgerCli against ledger-cli printing the same year's monthly sums per
// category from a journal of the same ledger (goal: at least 20x faster); BM_AgentYearReportVsLedgerCli
// asks the same year's sums of an agent session of the server mode, against the same peer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/preference/data/preference_repository.h"
#include "features/report/data/asset_record_repository.h"
#include "features/report/data/investment_pnl_repository.h"
#include "features/report/data/report_queries.h"
#include "features/snapshot/data/snapshot_repository.h"
#include "features/snapshot/domain/distributions.h"
#include "features/snapshot/domain/key_metrics.h"
#include "features/snapshot/domain/snapshot_renderer.h"
#include "features/snapshot/domain/snapshot_rows.h"
#include "features/snapshot/domain/snapshot_totals.h"
#include "features/snapshot/domain/trade_log.h"
#include "features/snapshot/domain/yearly_history.h"
#include "features/trade/data/trade_repository.h"
#include "support/bare_sql.h"
#include "support/budgeted_ledger.h"
#include "support/goal.h"
#include "support/large_ledger.h"
#include "support/ledger_journal.h"

namespace {

using namespace vellumar;

struct SnapshotLedger : bench::BudgetedLedger {
  explicit SnapshotLedger(int transactions = 100000)
      : bench::BudgetedLedger("vellumar-bench-snapshot-" + bench::sizeName(transactions), transactions) {
    const DateTime now = clock::now();
    db->transaction([&] {
      TradeRepository trades(*db);
      const char* symbols[] = {"510300", "600519", "000001", "159915", "513100", "BTC"};
      for (int i = 0; i < 600; ++i) {
        TradeValues v;
        v.ledgerId = ledger;
        v.tradeDate = now.addDays(-(i * 2));
        v.channel = "券商";
        v.symbol = symbols[i % 6];
        v.name = std::string("标的") + v.symbol;
        v.side = i % 3 == 0 ? TradeSide::sell : TradeSide::buy;
        v.quantity = "100";
        v.price = std::to_string(10 + i % 7) + ".5";
        v.amountMinor = 100000 + i;
        v.stopLoss = i % 3 == 0 ? std::nullopt : std::optional<std::string>("10");
        v.followedPlan = i % 4 == 0 ? std::nullopt : std::optional<bool>(i % 2 == 0);
        v.emotion = std::vector<std::string>{"冷静", "恐惧", "贪婪", "懊恼"}[i % 4];
        v.realizedPnlMinor = i % 3 == 0 ? std::optional<int64_t>((i % 5 - 2) * 10000) : std::nullopt;
        v.reason = "按计划分批买入";
        trades.save(v);
      }
      AssetRecordRepository records(*db);
      for (int y = 0; y < 15; ++y)
        records.save(ledger, std::to_string(now.year() - 15 + y),
                     {.expenseMinor = 15000000, .incomeMinor = 30000000, .netWorthMinor = 100000000 + y * 12000000});
      InvestmentPnlRepository pnls(*db);
      for (int i = 0; i < 45; ++i)
        pnls.save({.assetClass = "指数基金", .channel = std::vector<std::string>{"银行", "券商", "基金 App"}[i % 3],
                   .ledgerId = ledger, .pnlMinor = (i % 5 - 2) * 300000, .principalMinor = 5000000,
                   .year = now.year() - 15 + i / 3});
    });
    Preference p;
    p.monthlyIncomeYuan = 30000;
    p.quickCashYuan = 100000;
    p.emergencyMonths = 6;
    p.goals = {{"买房首付", 3000000, 5}, {"子女教育", 800000, 12}, {"提前退休", 10000000, 20}};
    p.kidsEducation = {{8, now.year() + 10, 300000, std::nullopt}};
    PreferenceRepository(*db).save(p);
    AdviceRepository advice(*db);
    const int64_t s = advice.createSession(ledger, "gpt-4o", "OpenAI");
    advice.finishReply(s, "先建应急金\n- [ ] 提高应急金\n- [ ] 定投指数\n- [ ] 还清信用卡", AdviceState::done);
  }
};

SnapshotOptions twelveMonths() {
  SnapshotOptions o;
  o.months = 12;
  return o;
}

// Every block of the data side over a gathered input.
std::size_t computeBlocks(const SnapshotInput& input) {
  Masker masker(input.mask);
  masker.registerAccounts(input.accounts);
  std::size_t size = 0;
  for (const auto& line : keyMetricLines(input, masker)) size += line.size();
  size += renderYearlyAssetHistory(input, masker).size();
  size += renderPnlHistory(input, masker).size();
  size += renderTradeLog(input, masker).size();
  size += renderDistributions(input, masker, realEstateSplit(input.accounts).financialAssets,
                              anyRealEstate(input.accounts))
              .size();
  return size;
}

// Gathering and every block, as one generation needs them.
std::size_t gatherAndCompute(AppDatabase& db, int64_t ledgerId) {
  const Ledger ledger = *db::selectOne<Ledger>(db, "WHERE id = ?", ledgerId);
  return computeBlocks(SnapshotRepository(db).buildInput(ledger, twelveMonths()));
}

// The reads of buildInput (and of opening the ledger for it), as SQL texts with their values
// written in: the same texts serve a kept connection and the bare program.
std::vector<std::string> gatherStatements(int64_t ledgerId) {
  const DateTime now = clock::now();
  const auto keys = snapshotMonthKeys(now, 12);
  const auto [from, to] = snapshotRangeBounds(keys);
  const std::string id = std::to_string(ledgerId);
  const auto withValues = [](std::string sql, std::initializer_list<std::string> values) {
    for (const std::string& v : values) sql.replace(sql.find('?'), 1, v);
    return sql;
  };
  const std::string tx =
      withValues(kTxAmountsSql, {id, std::to_string(from.seconds()), std::to_string(to.seconds())});
  // The net worth's twelve months, then the last advice's month (the ledger's session is this month's).
  const auto twelve = monthKeysBetween(addMonths(monthStart(now.toLocal()), -11), now.toLocal());
  const auto quoted = [](const std::string& month) { return "'" + month + "'"; };
  const std::string balances = withValues(kBalanceHistoryBetweenSql, {quoted(twelve.front()), quoted(twelve.back()), id});
  const std::string adviceBalances =
      withValues(kBalanceHistoryBetweenSql, {quoted(twelve.back()), quoted(twelve.back()), id});
  return {
      "SELECT * FROM \"ledgers\" WHERE id = " + id,
      "SELECT * FROM \"fx_rates\" ORDER BY \"currency\"",
      "SELECT \"value\" FROM \"app_settings\" WHERE \"key\" = 'fx_source'",
      "SELECT * FROM \"accounts\" WHERE \"ledger_id\" = " + id,
      "SELECT * FROM \"account_groups\" WHERE \"ledger_id\" = " + id,
      "SELECT * FROM \"categories\" WHERE \"ledger_id\" = " + id,
      tx,
      balances,
      "SELECT * FROM \"budgets\" WHERE \"ledger_id\" = " + id,
      "SELECT * FROM \"recurring_rules\" WHERE \"ledger_id\" = " + id + " ORDER BY \"id\"",
      "SELECT * FROM \"asset_records\" WHERE \"ledger_id\" = " + id + " ORDER BY \"period\"",
      "SELECT * FROM \"investment_pnls\" WHERE \"ledger_id\" = " + id + " ORDER BY \"year\" DESC, \"channel\", \"id\"",
      "SELECT * FROM \"trades\" WHERE \"ledger_id\" = " + id + " AND \"trade_date\" >= " +
          std::to_string(tradeWindowStart(now.toLocal()).seconds()) + " ORDER BY \"trade_date\", \"id\"",
      "SELECT \"answers_json\" FROM \"preference_profiles\" WHERE \"id\" = 1",
      "SELECT * FROM \"advice_sessions\" WHERE \"ledger_id\" = " + id +
          " AND \"state\" = 'done' AND NOT (\"decision\" = 'dismissed') ORDER BY \"created_at\" DESC, \"id\" DESC LIMIT 1",
      "SELECT * FROM \"advice_actions\" WHERE \"session_id\" = (SELECT max(id) FROM advice_sessions) ORDER BY \"id\" ASC",
      "SELECT * FROM \"advice_messages\" WHERE \"session_id\" = (SELECT max(id) FROM advice_sessions) AND "
      "\"role\" = 'assistant' ORDER BY \"id\" ASC LIMIT 1",
      adviceBalances,
  };
}

struct BareGather : bench::BareSql {
  BareGather(AppDatabase& db, int64_t ledgerId) : bench::BareSql(db) {
    for (const auto& sql : gatherStatements(ledgerId)) add({sql, {}});
  }
};

void BM_SnapshotGather12Months(benchmark::State& state) {
  SnapshotLedger l;
  for (auto _ : state) benchmark::DoNotOptimize(gatherAndCompute(*l.db, l.ledger));
}
BENCHMARK(BM_SnapshotGather12Months)->Unit(benchmark::kMillisecond);

// Runs `subject` and the bare reads in turn; reports both mean times and their ratio.
void versusBareSql(benchmark::State& state, const char* subjectCounter,
                   const std::function<std::size_t(SnapshotLedger&)>& subject) {
  using Clock = std::chrono::steady_clock;
  SnapshotLedger l;
  BareGather bare(*l.db, l.ledger);
  double subjectSeconds = 0, bareSeconds = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(subject(l));
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(bare.run());
    const auto t2 = Clock::now();
    subjectSeconds += std::chrono::duration<double>(t1 - t0).count();
    bareSeconds += std::chrono::duration<double>(t2 - t1).count();
    ++rounds;
  }
  state.counters[subjectCounter] = subjectSeconds * 1000 / static_cast<double>(rounds);
  state.counters["bare_sql_ms"] = bareSeconds * 1000 / static_cast<double>(rounds);
  state.counters["ratio"] = subjectSeconds / bareSeconds;
}

void BM_SnapshotGatherVsBareSql(benchmark::State& state) {
  versusBareSql(state, "gather_ms", [](SnapshotLedger& l) { return gatherAndCompute(*l.db, l.ledger); });
}
BENCHMARK(BM_SnapshotGatherVsBareSql)->Unit(benchmark::kMillisecond);

// Gathering and the whole document, as the snapshot tab's generation does.
std::size_t gatherAndRender(AppDatabase& db, int64_t ledgerId) {
  const Ledger ledger = *db::selectOne<Ledger>(db, "WHERE id = ?", ledgerId);
  return renderSnapshot(SnapshotRepository(db).buildInput(ledger, twelveMonths())).size();
}

void BM_SnapshotRenderVsBareSql(benchmark::State& state) {
  versusBareSql(state, "render_ms", [](SnapshotLedger& l) { return gatherAndRender(*l.db, l.ledger); });
}
BENCHMARK(BM_SnapshotRenderVsBareSql)->Unit(benchmark::kMillisecond);

std::string benchProgram(const char* name) { return std::string(VELLUMAR_BUILD_DIR) + "/bench/" + name; }

// Runs argv as a process, its output thrown away; its wall time in milliseconds. Spawned, not
// forked: a fork would leave every page of this process copy-on-write for the next round.
double runMs(const std::vector<std::string>& args) {
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The print program on the ledger file for twelve months.
std::vector<std::string> snapshotProgram(const std::string& ledgerFile) {
  return {std::string(VELLUMAR_BUILD_DIR) + "/tools/snapshot/vellumar_snapshot", ledgerFile, "--months", "12"};
}

// Peak resident memory of one run of the program, in KiB.
long peakKibOf(const std::vector<std::string>& program, const std::filesystem::path& scratch) {
  const std::string out = (scratch / "peak.txt").string();
  std::vector<std::string> args = {benchProgram("vellumar_peak"), out};
  args.insert(args.end(), program.begin(), program.end());
  runMs(args);
  std::ifstream in(out);
  long kib = 0;
  in >> kib;
  return kib;
}

void BM_SnapshotProgramVsBareSql(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  SnapshotLedger l(size);
  const std::filesystem::path sqlFile = l.dir / "gather.sql";
  {
    std::ofstream out(sqlFile);
    for (const auto& sql : gatherStatements(l.ledger)) out << sql << "\n";
  }
  l.db.reset();  // the file as the program finds it: no other connection open
  const auto program = snapshotProgram(l.path.string());
  const std::vector<std::string> bare = {benchProgram("vellumar_bare_sql"), l.path.string(), sqlFile.string()};
  runMs(program);  // warm the page cache for both
  bench::Rounds rounds;
  for (auto _ : state) {
    const double ours = runMs(program);
    rounds.add(ours, runMs(bare));
  }
  const long peak = peakKibOf(program, l.dir);
  state.counters["peak_kib"] = static_cast<double>(peak);
  rounds.report(state, {"bare SQLite program running the same SQL (a whole process)", bench::Goal::atMostTimes, 3},
                bench::sizeName(size) + ", program peak " + std::to_string(peak / 1024) + " MiB");
}
BENCHMARK(BM_SnapshotProgramVsBareSql)
    ->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

std::optional<std::string> onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

// ledger-cli, or nothing with the benchmark skipped: it is the year report's peer.
std::optional<std::string> ledgerCliOrSkip(benchmark::State& state) {
  auto ledgerCli = onPath("ledger");
  if (!ledgerCli)
    state.SkipWithError("ledger-cli is not installed (scripts/setup.sh --bench installs Debian's ledger): no peer");
  return ledgerCli;
}

// The peer's year report: ledger-cli summing the twelve months per month and top-level category
// over a journal of the ledger written beside it (the ledger's own connection is closed after).
std::vector<std::string> ledgerCliYearReport(const std::string& ledgerCli, SnapshotLedger& l) {
  const std::filesystem::path journal = l.dir / "ledger.journal";
  bench::writeLedgerJournal(*l.db, l.ledger, journal);
  l.db.reset();
  const auto [from, to] = snapshotRangeBounds(snapshotMonthKeys(clock::now(), 12));
  const auto day = [](const DateTime& t) { return formatDate(t); };
  return {ledgerCli, "-f", journal.string(), "-b", day(from), "-e", day(to),
          "--monthly", "--depth", "2", "register", "^Income", "^Expenses"};
}

// A year's report: ours prints the snapshot of twelve months (monthly flows, category shares,
// budgets and the rest); ledger-cli prints the same months' sums per month and top-level
// category from a journal of the same ledger. Both are whole processes.
void BM_SnapshotProgramVsLedgerCli(benchmark::State& state) {
  const auto ledgerCli = ledgerCliOrSkip(state);
  if (!ledgerCli) return;
  const int size = static_cast<int>(state.range(0));
  SnapshotLedger l(size);
  const std::vector<std::string> peer = ledgerCliYearReport(*ledgerCli, l);
  const auto program = snapshotProgram(l.path.string());
  runMs(program);  // the journal was just written: the peer's file is in the page cache already
  bench::Rounds rounds;
  for (auto _ : state) {
    const double ours = runMs(program);
    rounds.add(ours, runMs(peer));
  }
  rounds.report(state, {"ledger-cli register --monthly over a journal of the same ledger (a whole process)",
                        bench::Goal::atLeastFaster, 20},
                bench::sizeName(size));
}
// ledger-cli takes about a minute for the 1M journal: three rounds each.
BENCHMARK(BM_SnapshotProgramVsLedgerCli)
    ->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs a whole agent session of the server mode (`vellumar --mcp` on the ledger, `input` on its
// standard input, closed after it) and gives its wall time; its reply must hold `expected`.
double agentSessionMs(const std::string& ledgerFile, const std::string& input, const std::string& expected) {
  using Clock = std::chrono::steady_clock;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const std::string program = std::string(VELLUMAR_BUILD_DIR) + "/vellumar";
  const std::string ledgerVar = "LEDGER_DB=" + ledgerFile;
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    putenv(const_cast<char*>(ledgerVar.c_str()));
    execl(program.c_str(), program.c_str(), "--mcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // The requests fit the pipe's buffer: written whole before the reply is read.
  if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) throw std::runtime_error("write");
  ::close(in[1]);
  std::string reply;
  char buf[65536];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) reply.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || reply.find(expected) == std::string::npos)
    throw std::runtime_error("the agent session failed: " + reply.substr(0, 400));
  return ms;
}

// A year's report asked by an agent: one session (initialize, then the `query` tool summing the
// twelve months' income and expenses per month and top-level category) against the same
// ledger-cli report as above. Both are whole processes; process start bounds ours.
void BM_AgentYearReportVsLedgerCli(benchmark::State& state) {
  const auto ledgerCli = ledgerCliOrSkip(state);
  if (!ledgerCli) return;
  const int size = static_cast<int>(state.range(0));
  SnapshotLedger l(size);
  const std::vector<std::string> peer = ledgerCliYearReport(*ledgerCli, l);
  const auto [from, to] = snapshotRangeBounds(snapshotMonthKeys(clock::now(), 12));
  const std::string sql =
      "SELECT strftime('%Y-%m', t.occurred_at, 'unixepoch', 'localtime') AS month, t.type, "
      "coalesce(p.name, c.name) AS category, sum(t.amount_minor) AS total_minor FROM transactions t "
      "JOIN categories c ON c.id = t.category_id LEFT JOIN categories p ON p.id = c.parent_id "
      "WHERE t.ledger_id = " + std::to_string(l.ledger) + " AND t.type IN ('income', 'expense') AND t.occurred_at >= " +
      std::to_string(from.seconds()) + " AND t.occurred_at < " + std::to_string(to.seconds()) +
      " GROUP BY 1, 2, 3 ORDER BY 1, 2, 3";
  const nlohmann::json call = {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"},
                               {"params", {{"name", "query"}, {"arguments", {{"sql", sql}}}}}};
  const std::string input =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n" +
      call.dump() + "\n";
  const std::string ledgerFile = l.path.string();
  agentSessionMs(ledgerFile, input, "total_minor");  // the page cache holds the ledger and the program
  runMs(peer);
  bench::Rounds rounds;
  for (auto _ : state) {
    const double ours = agentSessionMs(ledgerFile, input, "total_minor");
    rounds.add(ours, runMs(peer));
  }
  rounds.report(state, {"ledger-cli register --monthly over a journal of the same ledger (a whole process)",
                        bench::Goal::atLeastFaster, 20},
                bench::sizeName(size) + "; an agent session: bounded by process start");
}
BENCHMARK(BM_AgentYearReportVsLedgerCli)->Arg(10000)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The blocks alone, over an input gathered once (what the data side adds to the reads).
void BM_SnapshotBlocksOnly(benchmark::State& state) {
  SnapshotLedger l;
  const Ledger ledger = *db::selectOne<Ledger>(*l.db, "WHERE id = ?", l.ledger);
  const SnapshotInput input = SnapshotRepository(*l.db).buildInput(ledger, twelveMonths());
  for (auto _ : state) benchmark::DoNotOptimize(computeBlocks(input));
}
BENCHMARK(BM_SnapshotBlocksOnly)->Unit(benchmark::kMillisecond);

// The whole document over an input gathered once (the blocks above plus the renderer's own
// sections), at the level that writes the most.
void BM_SnapshotRenderOnly(benchmark::State& state) {
  SnapshotLedger l;
  const Ledger ledger = *db::selectOne<Ledger>(*l.db, "WHERE id = ?", l.ledger);
  SnapshotOptions options = twelveMonths();
  options.mask = MaskLevel::l0;
  const SnapshotInput input = SnapshotRepository(*l.db).buildInput(ledger, options);
  for (auto _ : state) benchmark::DoNotOptimize(renderSnapshot(input));
}
BENCHMARK(BM_SnapshotRenderOnly)->Unit(benchmark::kMillisecond);

// The solver alone for a goal of 20 years (151 scan steps at most, then five halvings).
void BM_RequiredRateSolver(benchmark::State& state) {
  const Decimal base = Decimal::fromInt(800000), surplus = Decimal::fromInt(120000), target = Decimal::fromInt(10000000);
  for (auto _ : state) benchmark::DoNotOptimize(solveRequiredRate(20, base, surplus, target));
}
BENCHMARK(BM_RequiredRateSolver)->Unit(benchmark::kMicrosecond);

}  // namespace
