// Gathering a financial snapshot of twelve months on the large generated ledger (ten years of
// month-end balances, budgets, 600 trades, 15 yearly asset records, 45 P&L records, a profile with
// goals and an advice session), then computing every block of this folder's data side: the key
// metrics with the required-return solver, the yearly and P&L blocks, the trade log and the
// distribution tables. The reference is bare SQLite on the same kept connection running the same
// reads, each statement prepared once, stepping every row and touching every column.
//
// BM_SnapshotGatherVsBareSql runs both in turn and reports their times and their ratio as counters.
// BM_SnapshotRenderVsBareSql adds the whole document; BM_SnapshotProgramVsBareSql runs the print
// program (tools/snapshot) as a process against opening the file and the same bare reads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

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

namespace {

using namespace vellumar;

struct SnapshotLedger : bench::BudgetedLedger {
  SnapshotLedger() : bench::BudgetedLedger("vellumar-bench-snapshot") {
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

// The reads of buildInput, as bare statements.
struct BareGather : bench::BareSql {
  BareGather(AppDatabase& db, int64_t ledgerId) : bench::BareSql(db) {
    const DateTime now = clock::now();
    const auto keys = snapshotMonthKeys(now, 12);
    const auto [from, to] = snapshotRangeBounds(keys);
    add({"SELECT * FROM \"ledgers\" WHERE id = ?", {ledgerId}});
    add({"SELECT * FROM \"fx_rates\" ORDER BY \"currency\"", {}});
    add({"SELECT \"value\" FROM \"app_settings\" WHERE \"key\" = ?", {std::string("fx_source")}});
    add({"SELECT * FROM \"accounts\" WHERE \"ledger_id\" = ?", {ledgerId}});
    add({"SELECT * FROM \"account_groups\" WHERE \"ledger_id\" = ?", {ledgerId}});
    add({"SELECT * FROM \"categories\" WHERE \"ledger_id\" = ?", {ledgerId}});
    add(TransactionRepository::query(ledgerId, TxFilter{from, to}));
    add({kBalanceHistorySql, {ledgerId}});
    add({"SELECT * FROM \"budgets\" WHERE \"ledger_id\" = ?", {ledgerId}});
    add({"SELECT * FROM \"recurring_rules\" WHERE \"ledger_id\" = ? ORDER BY \"id\"", {ledgerId}});
    add({"SELECT * FROM \"asset_records\" WHERE \"ledger_id\" = ? ORDER BY \"period\"", {ledgerId}});
    add({"SELECT * FROM \"investment_pnls\" WHERE \"ledger_id\" = ? ORDER BY \"year\" DESC, \"channel\", \"id\"",
         {ledgerId}});
    add({"SELECT * FROM \"trades\" WHERE \"ledger_id\" = ? ORDER BY \"trade_date\" DESC, \"id\" DESC", {ledgerId}});
    add({"SELECT \"answers_json\" FROM \"preference_profiles\" WHERE \"id\" = 1", {}});
    add({"SELECT * FROM \"advice_sessions\" WHERE \"ledger_id\" = ? AND \"state\" = 'done' AND NOT (\"decision\" = "
         "'dismissed') ORDER BY \"created_at\" DESC, \"id\" DESC LIMIT 1",
         {ledgerId}});
    add({"SELECT * FROM \"advice_actions\" WHERE \"session_id\" = (SELECT max(id) FROM advice_sessions) ORDER BY "
         "\"id\" ASC",
         {}});
    add({"SELECT * FROM \"advice_messages\" WHERE \"session_id\" = (SELECT max(id) FROM advice_sessions) AND "
         "\"role\" = 'assistant' ORDER BY \"id\" ASC LIMIT 1",
         {}});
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

// Runs the print program on the ledger file for twelve months, its output thrown away.
void runSnapshotProgram(const std::string& ledgerFile) {
  static const std::string program = std::string(VELLUMAR_BUILD_DIR) + "/tools/snapshot/vellumar_snapshot";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string months = "12";
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(ledgerFile.c_str()),
                             const_cast<char*>("--months"), months.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(program + " failed");
}

// The program's reference: a fresh connection to the file and the bare reads it needs.
int64_t openAndReadBare(const std::filesystem::path& file, int64_t ledgerId) {
  auto db = AppDatabase::open(file.string());
  BareGather bare(*db, ledgerId);
  return bare.run();
}

void BM_SnapshotProgramVsBareSql(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  SnapshotLedger l;
  double programSeconds = 0, bareSeconds = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    runSnapshotProgram(l.path.string());
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(openAndReadBare(l.path, l.ledger));
    const auto t2 = Clock::now();
    programSeconds += std::chrono::duration<double>(t1 - t0).count();
    bareSeconds += std::chrono::duration<double>(t2 - t1).count();
    ++rounds;
  }
  state.counters["program_ms"] = programSeconds * 1000 / static_cast<double>(rounds);
  state.counters["bare_sql_ms"] = bareSeconds * 1000 / static_cast<double>(rounds);
  state.counters["ratio"] = programSeconds / bareSeconds;
}
BENCHMARK(BM_SnapshotProgramVsBareSql)->Unit(benchmark::kMillisecond)->UseRealTime();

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
