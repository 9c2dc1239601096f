#pragma once
// The window's providers of the report screens, the asset-record dialog's prefill and the
// overview's budget card. Each is loading while there is no current ledger or an input it needs
// is loading; a failing input passes its error on. "Now" is read whenever a value is computed, so
// the window and the current month follow the clock at the next change of any input. While the
// exchange rates have no value, a table of CNY only is used (every other currency counts 1:1).
//
//   state.get(reportMonthsProvider)->set(6);           // the window moves; flows and history follow
//   state.get(monthlyFlowsProvider)                    // months of the window with income or expense
//   state.get(periodTxProvider, "2025")                // the ledger's transactions of 2025
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/tables/accounts.h"
#include "core/db/tables/history.h"
#include "core/db/tables/investments.h"
#include "core/db/tables/transactions.h"
#include "features/report/domain/asset_history_rows.h"
#include "features/report/domain/chart_values.h"
#include "features/report/domain/investment_pnl_calc.h"
#include "features/report/domain/report_calc.h"
#include "features/report/domain/report_window.h"
#include "shared/state/provider_registry.h"

namespace vellumar {

// ---- the user's choices, kept for the whole run ----
// The report range: 6, 12 or 24 months; 12 at every start.
extern const ProviderKey<int> reportMonthsProvider;
// The first day of the composition month; this month at start.
extern const ProviderKey<DateTime> reportShareMonthProvider;
// The composition tab's type: expense or income; expense at every start.
extern const ProviderKey<TxType> reportShareTypeProvider;
// The tab the reports page shows (its index); the first at every start. Held here, not by the
// page, so the page rebuilt for privacy mode (or opened again) shows the tab that was chosen.
extern const ProviderKey<int> reportTabProvider;

// ---- lists of the current ledger ----
extern const ProviderKey<std::vector<TxRecord>> thisMonthTxProvider;
extern const ProviderKey<std::vector<TxRecord>> shareMonthTxProvider;
// The transactions of a period: "2025" (a year) or "2025-12" (a month). Asking for a period that
// cannot be read fails with ArgumentError. One provider (one query) per period.
extern const ProviderFamily<std::vector<TxRecord>> periodTxProvider;
// Every balance_history row of the ledger's accounts (hidden ones too); read again on writes to
// balance_history and accounts.
extern const ProviderKey<std::vector<BalanceRecord>> balanceHistoryProvider;
extern const ProviderKey<std::vector<AssetRecord>> assetRecordsProvider;      // by period
extern const ProviderKey<std::vector<InvestmentPnl>> investmentPnlsProvider;  // year desc, channel asc
// asset_daily rows from the window's first day on, by day (a copy of assetHistoryTableProvider's).
extern const ProviderKey<std::vector<AssetDay>> assetHistoryProvider;

// ---- calculations ----
// monthlyFlows over the window, months without income and expense left out. Fails with
// "金额超出范围" when a month's sums, or its surplus (income − expense), leave int64.
extern const ProviderKey<std::vector<MonthFlow>> monthlyFlowsProvider;
// netWorthSeries over the window (all accounts, hidden ones too), empty points left out. Fails
// with "金额超出范围" when a month's sums, or its net worth (assets − liabilities), leave int64.
extern const ProviderKey<std::vector<NetWorthPoint>> netWorthSeriesProvider;
// budgetProgress of the ledger's budgets, in their order, over this month's transactions.
extern const ProviderKey<std::vector<BudgetProgress>> budgetProgressProvider;

// The investment P&L tab's figures of investmentPnlsProvider's records (pnlOverview: totals,
// years, profitable years); "金额超出范围" when a sum leaves int64.
extern const ProviderKey<PnlOverview> pnlOverviewProvider;
// The composition tab's shares of the chosen month and type with their parts and the folded donut;
// nothing (an empty area) while the category tree is not there; the transactions' error when they
// failed; "金额超出范围" when a month's sum leaves int64.
extern const ProviderKey<std::optional<ShareTable>> categorySharesProvider;
// The asset-distribution tab's rows of balanceSummaryProvider's totals.
extern const ProviderKey<AssetDistribution> assetDistributionProvider;
// The asset-history tab's days with the rows of its table, newest first, both read and formed on a
// worker. The days are shared, never null: ten years of days carry every day's accounts, so a
// screen and its handlers hold them without copying them.
struct AssetHistoryTable {
  std::shared_ptr<const std::vector<AssetDay>> days = std::make_shared<const std::vector<AssetDay>>();  // ascending
  std::vector<AssetHistoryRow> rows;
  bool operator==(const AssetHistoryTable& other) const {
    return rows == other.rows && (days == other.days || *days == *other.days);
  }
};
extern const ProviderKey<AssetHistoryTable> assetHistoryTableProvider;

// The report window of the chosen range at this moment.
ReportWindow currentReportWindow(AppState& state);

}  // namespace vellumar
