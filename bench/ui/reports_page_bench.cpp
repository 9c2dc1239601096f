// Opening the reports page on the large generated ledger (100,000 transactions, ten years of
// month-end balances, budgets), until every tab's data is there: the balance summary, the
// net-worth series, the monthly flows, the asset history, the composition month's transactions
// and the category tree, each tab built from them. From a fresh window state (the first opening
// after start) and with the state already warm (opening it again). The reference is bare SQLite on
// a kept connection running the SQL those providers need, each statement prepared once.
//
// BM_ReportsPageOpenVsBareSql reports both times and their ratio as counters.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/account/providers/account_providers.h"
#include "features/asset_history/data/asset_history_repository.h"
#include "features/category/providers/category_providers.h"
#include "features/report/data/report_queries.h"
#include "features/report/domain/report_window.h"
#include "features/report/providers/report_providers.h"
#include "features/report/ui/reports_page.h"
#include "features/transaction/data/transaction_repository.h"
#include "shared/state/app_state.h"
#include "support/bare_sql.h"
#include "support/budgeted_ledger.h"

namespace {

using namespace vellumar;

struct Ledger : bench::BudgetedLedger {
  Ledger() : bench::BudgetedLedger("vellumar-bench-reports-page") {
    // A quarter of captured days, as a window that has been used daily writes them.
    AssetHistoryRepository history(*db);
    history.captureToday(ledger);
    db->run("INSERT OR REPLACE INTO asset_daily (ledger_id, day, base_currency, assets_minor, liabilities_minor, "
            "net_minor, accounts_json, missing_fx, updated_at) SELECT ledger_id, date(day, '-' || n.k || ' days'), "
            "base_currency, assets_minor, liabilities_minor, net_minor, accounts_json, missing_fx, updated_at FROM "
            "asset_daily, (WITH RECURSIVE c(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM c WHERE k < 90) SELECT k FROM c) n");
  }
};

bool tabsReady(AppState& s) {
  return s.get(balanceSummaryProvider)->hasData() && s.get(netWorthSeriesProvider)->hasData() &&
         s.get(monthlyFlowsProvider)->hasData() && s.get(assetHistoryProvider)->hasData() &&
         s.get(shareMonthTxProvider)->hasData() && s.get(categoryTreeProvider)->hasData();
}

// Opens the page and waits on the event loop until every tab has its data.
void openPage(AppState& s) {
  ReportsPage page(s);
  while (!tabsReady(s)) QApplication::processEvents();
  QApplication::processEvents();
  benchmark::DoNotOptimize(page.tabBar());
}

class BareSql : public bench::BareSql {
 public:
  BareSql(AppDatabase& db, int64_t ledgerId) : bench::BareSql(db) {
    const DateTime now = clock::now();
    const ReportWindow w = reportWindow(12, now);
    add({"SELECT * FROM \"ledgers\" WHERE id = ?", {ledgerId}});
    add({"SELECT * FROM \"accounts\" WHERE ledger_id = ? ORDER BY sort_order ASC, id ASC", {ledgerId}});
    add({"SELECT * FROM \"account_groups\" WHERE ledger_id = ?", {ledgerId}});
    add({"SELECT * FROM \"categories\" WHERE ledger_id = ?", {ledgerId}});
    add({"SELECT * FROM \"fx_rates\"", {}});
    add({kBalanceHistorySql, {ledgerId}});
    add(TransactionRepository::query(ledgerId, TxFilter{w.start, w.end}));
    add(TransactionRepository::query(ledgerId, TxFilter{monthRange(now).from, monthRange(now).to}));
    add({"SELECT * FROM \"asset_daily\" WHERE ledger_id = ? AND day >= ? ORDER BY day", {ledgerId, formatDate(w.start)}});
  }
};

void BM_ReportsPageOpenCold(benchmark::State& state) {
  Ledger l;
  for (auto _ : state) {
    auto s = AppState::open(l.path.string(), false);
    openPage(*s);
  }
}
BENCHMARK(BM_ReportsPageOpenCold)->Unit(benchmark::kMillisecond);

void BM_ReportsPageOpenWarm(benchmark::State& state) {
  Ledger l;
  auto s = AppState::open(l.path.string(), false);
  openPage(*s);
  for (auto _ : state) openPage(*s);
}
BENCHMARK(BM_ReportsPageOpenWarm)->Unit(benchmark::kMillisecond);

void BM_ReportsPageOpenVsBareSql(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Ledger l;
  BareSql bare(*l.db, l.ledger);
  double pageSeconds = 0, bareSeconds = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    {
      auto s = AppState::open(l.path.string(), false);
      openPage(*s);
    }
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(bare.run());
    const auto t2 = Clock::now();
    pageSeconds += std::chrono::duration<double>(t1 - t0).count();
    bareSeconds += std::chrono::duration<double>(t2 - t1).count();
    ++rounds;
  }
  state.counters["page_ms"] = pageSeconds * 1000 / static_cast<double>(rounds);
  state.counters["bare_sql_ms"] = bareSeconds * 1000 / static_cast<double>(rounds);
  state.counters["ratio"] = pageSeconds / bareSeconds;
}
BENCHMARK(BM_ReportsPageOpenVsBareSql)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Offscreen on a screen of 1920×1080 (the platform's own is 800×600, smaller than the window), so
  // the window opens at its own size and maximizing it means growing it. QT_QPA_PLATFORM, when set,
  // chooses otherwise (a real X server, say).
  if (!std::getenv("QT_QPA_PLATFORM")) {
    const std::string config = (std::filesystem::temp_directory_path() / "vellumar-ui-bench-screen.json").string();
    std::ofstream(config) << R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                             R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
  }
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
