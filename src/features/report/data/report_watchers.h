#pragma once
// The watched values behind the report screens, the asset-record dialog's prefill and the
// overview's budget card: the core that the UI's providers (reportMonthsProvider,
// thisMonthTxProvider, balanceHistoryProvider, assetHistoryProvider, monthlyFlowsProvider,
// netWorthSeriesProvider, budgetProgressProvider, …) follow.
//
//   BookkeepingWatchers book(repos, fxWatcher.get());
//   ReportWatchers reports(db, book, assetHistoryRepository, fxWatcher.get());
//   auto sub = reports.monthlyFlows.listen([](const auto& r) { if (r.ok()) draw(*r.value); });
//   reports.months.set(6);                          // the window moves; flows and history follow
//   auto year = reports.periodTx("2025");           // shared list of [2025-01-01, 2026-01-01)
//
// Each value is loading (no value, no error) while there is no current ledger or an input it needs
// has not arrived (or still belongs to the previous ledger); a failing list passes its error on.
// "Now" is read whenever a value is computed, so the window and the current month follow the clock
// on the next change of any input (or refresh()). Lists of one (from, to) range are one query,
// shared by everyone who asks for that range. While the exchange rates have no value, an FxTable
// of CNY only is used (every other currency counts 1:1) and the values recompute when rates come.
// Destroy this before the bookkeeping watchers, the repositories and the database.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/db/app_database.h"
#include "core/money/fx_table.h"
#include "features/asset_history/data/asset_history_repository.h"
#include "features/ledger/data/bookkeeping_watchers.h"
#include "features/report/data/asset_record_repository.h"
#include "features/report/data/derived_watcher.h"
#include "features/report/data/investment_pnl_repository.h"
#include "features/report/domain/report_calc.h"
#include "features/report/domain/report_window.h"
#include "features/settings/data/fx_repository.h"
#include "features/transaction/data/current_tx_list_watcher.h"

namespace vellumar {

class ReportWatchers;

// Every balance_history row of the ledger's accounts (no order); the ledger id is the one parameter.
inline constexpr const char* kBalanceHistorySql =
    "SELECT balance_history.* FROM balance_history INNER JOIN accounts"
    " ON accounts.id = balance_history.account_id WHERE accounts.ledger_id = ?";
std::vector<BalanceRecord> balanceHistoryOf(db::Database& db, int64_t ledgerId);

// Holds the shared list of one range while it is the range wanted; a new range re-subscribes.
class TxRangeSlot {
 public:
  CurrentTxListWatcher& at(ReportWatchers& hub, const DateRange& range, std::function<void()> onChange);

 private:
  std::optional<DateRange> range_;
  std::shared_ptr<CurrentTxListWatcher> list_;
  db::Subscription sub_;
};

// The current ledger's transactions of a range that is worked out again at every computation
// (this month, the chosen composition month). ledgerId(): the ledger of the list passed on.
class RangeTxWatcher : public DerivedWatcher<std::vector<TxRecord>> {
 public:
  RangeTxWatcher(ReportWatchers& hub, std::function<DateRange()> range);
  std::optional<int64_t> ledgerId() const { return ledgerId_; }
  // Also computes again after every emission of the source (e.g. the chosen month).
  template <class Source>
  void alsoFollow(Source& source) {
    follow(source);
  }

 private:
  Result compute() override;
  ReportWatchers& hub_;
  std::function<DateRange()> range_;
  TxRangeSlot slot_;
  std::optional<int64_t> ledgerId_;
};

// The ledger's asset_daily rows from the report window's first day on, by day.
class AssetHistoryWatcher : public DerivedWatcher<std::vector<AssetDay>> {
 public:
  explicit AssetHistoryWatcher(ReportWatchers& hub);

 private:
  Result compute() override;
  ReportWatchers& hub_;
  std::optional<std::pair<int64_t, std::string>> key_;
  std::unique_ptr<AssetDaysWatcher> inner_;
  db::Subscription innerSub_;
};

// monthlyFlows over the report window, months without income and expense left out.
class MonthlyFlowsWatcher : public DerivedWatcher<std::vector<MonthFlow>> {
 public:
  explicit MonthlyFlowsWatcher(ReportWatchers& hub);

 private:
  Result compute() override;
  ReportWatchers& hub_;
  TxRangeSlot slot_;
};

// netWorthSeries over the report window (all accounts, hidden ones too), empty points left out.
class NetWorthSeriesWatcher : public DerivedWatcher<std::vector<NetWorthPoint>> {
 public:
  explicit NetWorthSeriesWatcher(ReportWatchers& hub);

 private:
  Result compute() override;
  ReportWatchers& hub_;
};

// budgetProgress of the ledger's budgets, in their order, over this month's transactions.
class BudgetProgressWatcher : public DerivedWatcher<std::vector<BudgetProgress>> {
 public:
  explicit BudgetProgressWatcher(ReportWatchers& hub);

 private:
  Result compute() override;
  ReportWatchers& hub_;
};

class ReportWatchers {
 public:
  ReportWatchers(AppDatabase& db, BookkeepingWatchers& book, AssetHistoryRepository& assetHistory,
                 FxTableWatcher* fx = nullptr);
  ReportWatchers(const ReportWatchers&) = delete;
  ReportWatchers& operator=(const ReportWatchers&) = delete;

  // ---- the user's choices, kept for the life of the object ----
  StateCell<int> months{kDefaultReportMonths};  // the report range: 6, 12 or 24
  StateCell<DateTime> shareMonth;               // first day of the composition month

  // The table conversions use: the exchange-rate watcher's, or CNY only while it has none.
  StateCell<std::shared_ptr<FxTable>> fxTable{std::make_shared<FxTable>()};
  // Without an exchange-rate watcher, tests and tools give the table here.
  void setFxTable(const FxTable& table) { fxTable.set(std::make_shared<FxTable>(table)); }

  // The report window of the chosen range at this moment.
  ReportWindow window() const;

  // The shared list of the current ledger's transactions with from ≤ occurred_at < to.
  std::shared_ptr<CurrentTxListWatcher> rangeTx(const DateRange& range);
  // The list of a period: "2025" (a year) or "2025-12" (a month); ArgumentError for a period that
  // cannot be read.
  std::shared_ptr<CurrentTxListWatcher> periodTx(const std::string& period);

  AppDatabase& database() { return db_; }
  BookkeepingWatchers& bookkeeping() { return book_; }
  AssetHistoryRepository& assetHistoryRepository() { return assetHistoryRepo_; }

 private:
  AppDatabase& db_;
  BookkeepingWatchers& book_;
  AssetHistoryRepository& assetHistoryRepo_;
  std::map<std::pair<int64_t, int64_t>, std::weak_ptr<CurrentTxListWatcher>> ranges_;
  db::Subscription fxSub_;

 public:
  // ---- watched values (in dependency order) ----
  LedgerScopedWatcher<std::vector<BalanceRecord>> balanceHistory;  // re-read on balance_history, accounts
  LedgerScopedWatcher<std::vector<AssetRecord>> assetRecords;       // by period
  LedgerScopedWatcher<std::vector<InvestmentPnl>> investmentPnls;   // year desc, channel asc
  RangeTxWatcher thisMonthTx;                                       // now's month
  RangeTxWatcher shareMonthTx;                                      // the composition month
  AssetHistoryWatcher assetHistory;
  MonthlyFlowsWatcher monthlyFlows;
  NetWorthSeriesWatcher netWorthSeries;
  BudgetProgressWatcher budgetProgress;
};

}  // namespace vellumar
