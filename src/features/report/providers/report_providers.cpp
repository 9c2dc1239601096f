/*
 * Defines the report screens' providers in three kinds. User choices are plain providers with
 * fixed start values. Ledger lists are read from the database through ledgerScoped or
 * ledgerScopedWith, named by the tables whose writes make them read again. Calculations are
 * derived from those lists and re-run when any listed input changes. The window-based providers
 * call currentReportWindow when their query closure is made, so "now" is read at that moment.
 * assetHistoryProvider is a copy of the days that assetHistoryTableProvider reads, and every
 * rate-using calculation goes through ratesOf.
 */
#include "features/report/providers/report_providers.h"

#include <algorithm>
#include <memory>

#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/account/providers/account_providers.h"
#include "features/asset_history/data/asset_history_repository.h"
#include "features/budget/providers/budget_providers.h"
#include "features/category/providers/category_providers.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/report/data/asset_record_repository.h"
#include "features/report/data/investment_pnl_repository.h"
#include "features/report/data/report_queries.h"
#include "shared/state/settings_providers.h"
#include "features/transaction/data/transaction_repository.h"
#include "shared/state/derived.h"

namespace vellumar {

namespace {

// The shared rates table, or one of CNY only while the rates have no value.
FxTablePtr ratesOf(const Provider<FxTablePtr>* fx) {
  // valueOr(nullptr) gives null both while the rates are loading and when they failed, so neither
  // case stops a report; an empty FxTable is used instead.
  FxTablePtr t = fx->valueOr(nullptr);
  return t ? t : std::make_shared<FxTable>();
}

// The filter takes the range's from and to as given, so the range decides which ends are included.
std::vector<TxRecord> txsBetween(AppDatabase& db, int64_t ledger, const DateRange& r) {
  return TransactionRepository(db).list(ledger, TxFilter{r.from, r.to});
}

}  // namespace

const ProviderKey<int> reportTabProvider{"reportTabProvider", [](AppState&) {
  auto p = std::make_unique<Provider<int>>();
  p->set(0);
  return p;
}};

const ProviderKey<int> reportMonthsProvider{"reportMonthsProvider", [](AppState&) {
  auto p = std::make_unique<Provider<int>>();
  p->set(kDefaultReportMonths);
  return p;
}};

const ProviderKey<DateTime> reportShareMonthProvider{"reportShareMonthProvider", [](AppState&) {
  auto p = std::make_unique<Provider<DateTime>>();
  p->set(monthStart(clock::now()));
  return p;
}};

const ProviderKey<TxType> reportShareTypeProvider{"reportShareTypeProvider", [](AppState&) {
  auto p = std::make_unique<Provider<TxType>>();
  p->set(TxType::expense);
  return p;
}};

ReportWindow currentReportWindow(AppState& state) {
  // With no value in the months provider, the default range is used. The clock is read on every
  // call, so two calls on either side of a month's end give different windows.
  return reportWindow(state.get(reportMonthsProvider)->valueOr(kDefaultReportMonths), clock::now());
}

const ProviderKey<std::vector<TxRecord>> thisMonthTxProvider{"thisMonthTxProvider", [](AppState& s) {
  return ledgerScopedWith<std::vector<TxRecord>>(s, {"transactions"}, [](int64_t ledger) {
    // The month's range is taken when the ledger function runs, not when the query runs, so a
    // query started just before midnight on the last day still reads the old month.
    return [ledger, range = monthRange(clock::now())](AppDatabase& db) { return txsBetween(db, ledger, range); };
  });
}};

const ProviderKey<std::vector<TxRecord>> shareMonthTxProvider{"shareMonthTxProvider", [](AppState& s) {
  auto* month = s.get(reportShareMonthProvider);
  // The chosen month is an extra input, so choosing another month builds a new query with that
  // month's range. need(month) is read inside the ledger function, not once at creation.
  return ledgerScopedWith<std::vector<TxRecord>>(
      s, {"transactions"},
      [month](int64_t ledger) {
        return [ledger, range = monthRange(need(month))](AppDatabase& db) { return txsBetween(db, ledger, range); };
      },
      {month});
}};

const ProviderFamily<std::vector<TxRecord>> periodTxProvider{
    "periodTxProvider", [](AppState& s, const std::string& period) {
      // The range is computed once for each family member and captured by value, so each period
      // string keeps one fixed range.
      const DateRange range = periodRange(period);  // ArgumentError: no provider is made
      return ledgerScoped<std::vector<TxRecord>>(
          s, {"transactions"}, [range](AppDatabase& db, int64_t ledger) { return txsBetween(db, ledger, range); });
    }};

const ProviderKey<std::vector<BalanceRecord>> balanceHistoryProvider{"balanceHistoryProvider", [](AppState& s) {
  // Both tables are named: a write to accounts rereads the balances even when balance_history was
  // not touched.
  return ledgerScoped<std::vector<BalanceRecord>>(s, {"balance_history", "accounts"}, [](AppDatabase& db, int64_t ledger) {
    return balanceHistoryOf(db, ledger);
  });
}};

const ProviderKey<std::vector<AssetRecord>> assetRecordsProvider{"assetRecordsProvider", [](AppState& s) {
  return ledgerScoped<std::vector<AssetRecord>>(s, {"asset_records"}, [](AppDatabase& db, int64_t ledger) {
    return AssetRecordRepository(db).list(ledger);
  });
}};

const ProviderKey<std::vector<InvestmentPnl>> investmentPnlsProvider{"investmentPnlsProvider", [](AppState& s) {
  return ledgerScoped<std::vector<InvestmentPnl>>(s, {"investment_pnls"}, [](AppDatabase& db, int64_t ledger) {
    return InvestmentPnlRepository(db).list(ledger);
  });
}};

const ProviderKey<std::vector<AssetDay>> assetHistoryProvider{"assetHistoryProvider", [](AppState& s) {
  auto* table = s.get(assetHistoryTableProvider);
  // Dereferencing the shared days copies the whole vector on each change of the table; the UI tab
  // shares the table's pointer instead.
  return derived<std::vector<AssetDay>>({table}, [table] { return *need(table).days; });
}};

const ProviderKey<std::vector<MonthFlow>> monthlyFlowsProvider{"monthlyFlowsProvider", [](AppState& s) {
  auto* ledger = s.get(currentLedgerProvider);
  auto* months = s.get(reportMonthsProvider);
  auto* fx = s.get(fxTableProvider);
  // ledger, months and fx are extra inputs, so a new ledger, range or rates table rebuilds the
  // query. The window, rates and base currency are fixed into the closure when it is made.
  auto p = ledgerScopedWith<std::vector<MonthFlow>>(
      s, {"transactions"},
      [&s, ledger, fx](int64_t id) {
        return [id, w = currentReportWindow(s), rates = ratesOf(fx), base = need(ledger).baseCurrency](AppDatabase& db) {
          // Summed over streamed rows: the range's transactions are never listed for this.
          auto flows = monthlyFlowsOf(db, id, w.start, w.end, w.monthKeys, *rates, base);
          // Empty months are dropped: a month with income 0 and expense 0 goes, one with income 0
          // and expense 500 stays.
          std::erase_if(flows, [](const MonthFlow& f) { return f.incomeMinor == 0 && f.expenseMinor == 0; });
          // The tab shows each month's surplus: one that cannot be formed fails here, not on screen.
          for (const MonthFlow& f : flows) (void)f.surplusMinor();
          return flows;
        };
      },
      {ledger, months, fx});
  return p;
}};

const ProviderKey<std::vector<NetWorthPoint>> netWorthSeriesProvider{"netWorthSeriesProvider", [](AppState& s) {
  auto* ledger = s.get(currentLedgerProvider);
  auto* months = s.get(reportMonthsProvider);
  auto* accounts = s.get(accountsProvider);
  auto* balances = s.get(balanceHistoryProvider);
  auto* fx = s.get(fxTableProvider);
  // The input pointers are captured by value and the state by reference; the state must outlive
  // this provider.
  return derived<std::vector<NetWorthPoint>>({ledger, months, accounts, balances, fx}, [=, &s] {
    // With no ledger value there is no base currency to convert into, so the result stays loading
    // rather than failing.
    if (!ledger->hasData()) throw NotReady{};
    auto points = netWorthSeries(need(balances), need(accounts), currentReportWindow(s).monthKeys, *ratesOf(fx),
                                 ledger->value()->baseCurrency);
    // A month with both assets and liabilities at 0 is dropped, as in the flows above.
    std::erase_if(points, [](const NetWorthPoint& p) { return p.assetsMinor == 0 && p.liabilitiesMinor == 0; });
    // The tab shows each month's net worth: one that cannot be formed fails here, not on screen.
    for (const NetWorthPoint& p : points) (void)p.netMinor();
    return points;
  });
}};

const ProviderKey<std::vector<BudgetProgress>> budgetProgressProvider{"budgetProgressProvider", [](AppState& s) {
  auto* ledger = s.get(currentLedgerProvider);
  auto* tree = s.get(categoryTreeProvider);
  auto* budgets = s.get(budgetsProvider);
  auto* month = s.get(thisMonthTxProvider);
  auto* fx = s.get(fxTableProvider);
  return derived<std::vector<BudgetProgress>>({ledger, tree, budgets, month, fx}, [=] {
    if (!ledger->hasData()) throw NotReady{};
    // budgetEntriesOf keeps the budgets' order, which the card shows unchanged.
    return budgetProgress(budgetEntriesOf(need(budgets)), need(month), need(tree), *ratesOf(fx),
                          ledger->value()->baseCurrency);
  });
}};

const ProviderKey<PnlOverview> pnlOverviewProvider{"pnlOverviewProvider", [](AppState& s) {
  auto* records = s.get(investmentPnlsProvider);
  return derived<PnlOverview>({records}, [records] { return pnlOverview(need(records)); });
}};

const ProviderKey<std::optional<ShareTable>> categorySharesProvider{"categorySharesProvider", [](AppState& s) {
  auto* txs = s.get(shareMonthTxProvider);
  auto* type = s.get(reportShareTypeProvider);
  auto* tree = s.get(categoryTreeProvider);
  auto* ledger = s.get(currentLedgerProvider);
  auto* fx = s.get(fxTableProvider);
  return derived<std::optional<ShareTable>>({txs, type, tree, ledger, fx}, [=]() -> std::optional<ShareTable> {
    // The transactions are read before the tree is checked, so a failing or loading transaction
    // list wins over a missing tree.
    const auto& list = need(txs);
    if (!tree->hasData()) return std::nullopt;
    // Unlike the other calculations, this one does not wait for the ledger: with no ledger value
    // it converts into CNY.
    const std::string base = ledger->hasData() ? ledger->value()->baseCurrency : std::string("CNY");
    return shareTableOf(
        categoryShares(list, *tree->value(), type->valueOr(TxType::expense), *ratesOf(fx), base));
  });
}};

const ProviderKey<AssetDistribution> assetDistributionProvider{"assetDistributionProvider", [](AppState& s) {
  auto* summary = s.get(balanceSummaryProvider);
  return derived<AssetDistribution>({summary}, [summary] {
    const BalanceSummary& totals = need(summary);
    std::vector<LabelledAmount> groups;
    groups.reserve(totals.byGroup.size());
    // Only each group's label and minor amount are passed on; the totals go in as separate
    // arguments.
    for (const auto& row : totals.byGroup) groups.emplace_back(row.label, row.minor);
    return assetDistributionOf(groups, totals.assetsMinor, totals.liabilitiesMinor);
  });
}};

const ProviderKey<AssetHistoryTable> assetHistoryTableProvider{"assetHistoryTableProvider", [](AppState& s) {
  auto* months = s.get(reportMonthsProvider);
  // Only the months provider is an extra input: a new range rebuilds the query, whose first day
  // comes from the window at that moment.
  return ledgerScopedWith<AssetHistoryTable>(
      s, {"asset_daily"},
      [&s](int64_t ledger) {
        return [ledger, from = formatDate(currentReportWindow(s).start)](AppDatabase& db) {
          // The days go into a shared const vector so that the tab's row handlers and
          // assetHistoryProvider take them from the table without reading again.
          auto days = std::make_shared<const std::vector<AssetDay>>(AssetHistoryRepository(db).list(ledger, from));
          // The rows are formed from the same vector in the same closure, so the days and rows of
          // one table always match.
          auto rows = assetHistoryRows(*days);
          return AssetHistoryTable{std::move(days), std::move(rows)};
        };
      },
      {months});
}};

}  // namespace vellumar
