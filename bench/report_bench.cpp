// The reports' 12-month window on the large generated ledger: the monthly flows, the net-worth
// series, this month's budget progress and this month's expense shares, computed from what the
// report providers read (the window's transactions, the ledger's balance history, its accounts,
// budgets and categories, this month's transactions and the exchange rates). The reference is
// bare SQLite on the same kept connection running the same SQL, each statement prepared once,
// stepping every row and touching every column without building anything.
//
// BM_ReportWindowVsBareSql runs both in turn and reports their times and their ratio as counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/asset_history/data/asset_history_repository.h"
#include "features/budget/data/budget_repository.h"
#include "features/category/data/category_repository.h"
#include "features/report/data/report_queries.h"
#include "features/report/domain/report_calc.h"
#include "features/report/domain/report_window.h"
#include "features/settings/data/fx_repository.h"
#include "core/db/settings_repository.h"
#include "features/transaction/data/transaction_repository.h"
#include "support/bare_sql.h"
#include "support/budgeted_ledger.h"
#include "support/large_ledger.h"

namespace {

using namespace vellumar;
namespace fs = std::filesystem;

// The large ledger with ten years of month-end balances and a few budgets.
struct BudgetedLedger : bench::BudgetedLedger {
  BudgetedLedger() : bench::BudgetedLedger("vellumar-bench-report") {}
};

struct WindowFigures {
  std::size_t windowRows = 0, monthRows = 0, balanceRows = 0;
  std::vector<MonthFlow> flows;
  std::vector<NetWorthPoint> points;
  std::vector<BudgetProgress> progress;
  std::vector<CategoryShare> shares;
};

// What the report providers read and compute for the 12-month window, from a cold start.
WindowFigures computeWindow(AppDatabase& db, int64_t ledgerId) {
  WindowFigures out;
  const DateTime now = clock::now();
  const ReportWindow w = reportWindow(12, now);
  const Ledger ledger = *db::selectOne<Ledger>(db, "WHERE id = ?", ledgerId);
  TransactionRepository txRepo(db);
  const auto windowTxs = txRepo.list(ledgerId, TxFilter{w.start, w.end});
  const auto monthTxs = txRepo.list(ledgerId, TxFilter{monthRange(now).from, monthRange(now).to});
  const auto balances = balanceHistoryOf(db, ledgerId);
  const auto accounts = db::select<Account>(db, "WHERE ledger_id = ? ORDER BY sort_order ASC, id ASC", ledgerId);
  const auto budgets = BudgetRepository(db).list(ledgerId);
  const CategoryTree tree = CategoryRepository(db).tree(ledgerId);
  FxTable fx = FxRepository(db).loadTable();

  out.flows = monthlyFlows(windowTxs, w.monthKeys, fx, ledger.baseCurrency);
  out.points = netWorthSeries(balances, accounts, w.monthKeys, fx, ledger.baseCurrency);
  out.progress = budgetProgress(budgetEntriesOf(budgets), monthTxs, tree, fx, ledger.baseCurrency);
  out.shares = categoryShares(monthTxs, tree, TxType::expense, fx, ledger.baseCurrency);
  out.windowRows = windowTxs.size();
  out.monthRows = monthTxs.size();
  out.balanceRows = balances.size();
  return out;
}

// The same SQL on the same connection, prepared once, every row stepped and every column touched.
class BareSql : public bench::BareSql {
 public:
  BareSql(AppDatabase& db, int64_t ledgerId) : bench::BareSql(db) {
    const DateTime now = clock::now();
    const ReportWindow w = reportWindow(12, now);
    add(TransactionRepository::query(ledgerId, TxFilter{w.start, w.end}));
    add(TransactionRepository::query(ledgerId, TxFilter{monthRange(now).from, monthRange(now).to}));
    add({"SELECT * FROM \"ledgers\" WHERE id = ?", {ledgerId}});
    add({kBalanceHistorySql, {ledgerId}});
    add({"SELECT * FROM \"accounts\" WHERE ledger_id = ? ORDER BY sort_order ASC, id ASC", {ledgerId}});
    add({"SELECT * FROM \"budgets\" WHERE ledger_id = ?", {ledgerId}});
    add({"SELECT * FROM \"categories\" WHERE ledger_id = ?", {ledgerId}});
    add({"SELECT * FROM \"fx_rates\"", {}});
  }
};

void reportRows(benchmark::State& state, const WindowFigures& f) {
  state.counters["window_rows"] = static_cast<double>(f.windowRows);
  state.counters["month_rows"] = static_cast<double>(f.monthRows);
  state.counters["balance_rows"] = static_cast<double>(f.balanceRows);
}

void BM_ReportWindow12Months(benchmark::State& state) {
  BudgetedLedger l;
  WindowFigures f;
  for (auto _ : state) {
    f = computeWindow(*l.db, l.ledger);
    benchmark::DoNotOptimize(f);
  }
  reportRows(state, f);
}
BENCHMARK(BM_ReportWindow12Months)->Unit(benchmark::kMillisecond);

void BM_ReportWindowBareSql(benchmark::State& state) {
  BudgetedLedger l;
  BareSql bare(*l.db, l.ledger);
  for (auto _ : state) benchmark::DoNotOptimize(bare.run());
}
BENCHMARK(BM_ReportWindowBareSql)->Unit(benchmark::kMillisecond);

void BM_ReportWindowVsBareSql(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  BudgetedLedger l;
  BareSql bare(*l.db, l.ledger);
  double windowSeconds = 0, bareSeconds = 0;
  int64_t rounds = 0;
  WindowFigures f;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    f = computeWindow(*l.db, l.ledger);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(bare.run());
    const auto t2 = Clock::now();
    windowSeconds += std::chrono::duration<double>(t1 - t0).count();
    bareSeconds += std::chrono::duration<double>(t2 - t1).count();
    ++rounds;
  }
  state.counters["window_ms"] = windowSeconds * 1000 / static_cast<double>(rounds);
  state.counters["bare_sql_ms"] = bareSeconds * 1000 / static_cast<double>(rounds);
  state.counters["ratio"] = windowSeconds / bareSeconds;
  reportRows(state, f);
}
BENCHMARK(BM_ReportWindowVsBareSql)->Unit(benchmark::kMillisecond);

// The four calculations alone, over rows already read (what a recomputation after a change of
// the exchange rates costs).
void BM_ReportCalculationsOnly(benchmark::State& state) {
  BudgetedLedger l;
  const DateTime now = clock::now();
  const ReportWindow w = reportWindow(12, now);
  TransactionRepository txRepo(*l.db);
  const auto windowTxs = txRepo.list(l.ledger, TxFilter{w.start, w.end});
  const auto monthTxs = txRepo.list(l.ledger, TxFilter{monthRange(now).from, monthRange(now).to});
  const auto balances = balanceHistoryOf(*l.db, l.ledger);
  const auto accounts = db::select<Account>(*l.db, "WHERE ledger_id = ?", l.ledger);
  const auto entries = budgetEntriesOf(BudgetRepository(*l.db).list(l.ledger));
  const CategoryTree tree = CategoryRepository(*l.db).tree(l.ledger);
  const FxTable rates = FxRepository(*l.db).loadTable();
  for (auto _ : state) {
    FxTable fx = rates;
    benchmark::DoNotOptimize(monthlyFlows(windowTxs, w.monthKeys, fx, "CNY"));
    benchmark::DoNotOptimize(netWorthSeries(balances, accounts, w.monthKeys, fx, "CNY"));
    benchmark::DoNotOptimize(budgetProgress(entries, monthTxs, tree, fx, "CNY"));
    benchmark::DoNotOptimize(categoryShares(monthTxs, tree, TxType::expense, fx, "CNY"));
  }
}
BENCHMARK(BM_ReportCalculationsOnly)->Unit(benchmark::kMillisecond);

// One transaction added while the reports are shown: the write, then what the window's next flush
// computes again because transactions were written (the window's flows and this month's budget
// progress, each read and computed once).
void BM_ReportAfterOneWrite(benchmark::State& state) {
  BudgetedLedger l;
  TransactionRepository txs(*l.db);
  TxDraft d;
  d.amountMinor = 2350;
  d.occurredAt = clock::now();
  d.categoryId = l.db->queryInt("SELECT id FROM categories WHERE ledger_id = ? AND name = '三餐'", l.ledger);
  const auto budgets = budgetEntriesOf(BudgetRepository(*l.db).list(l.ledger));
  const CategoryTree tree = CategoryRepository(*l.db).tree(l.ledger);
  const FxTable rates = FxRepository(*l.db).loadTable();
  for (auto _ : state) {
    txs.add(l.ledger, d);
    const DateTime now = clock::now();
    const ReportWindow w = reportWindow(12, now);
    FxTable fx = rates;
    benchmark::DoNotOptimize(monthlyFlows(txs.list(l.ledger, TxFilter{w.start, w.end}), w.monthKeys, fx, "CNY"));
    benchmark::DoNotOptimize(
        budgetProgress(budgets, txs.list(l.ledger, TxFilter{monthRange(now).from, monthRange(now).to}), tree, fx, "CNY"));
  }
}
BENCHMARK(BM_ReportAfterOneWrite)->Unit(benchmark::kMillisecond);

}  // namespace
